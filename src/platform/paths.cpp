/*
 * Prefixes a path with the root from the environment, joining them with one slash.
 */
#include "platform/paths.h"

#include <cstdlib>

namespace fsulink::platform {

std::string system_path(std::string_view real_path) {
  const char* root = std::getenv("FSULINK_ROOT");
  std::string out;
  if (root != nullptr && root[0] != '\0') {
    out = root;
    while (!out.empty() && out.back() == '/') out.pop_back();
    // Root "/tmp/t/" gives "/tmp/t/etc/x" for both "/etc/x" and "etc/x".
    if (!real_path.empty() && real_path.front() != '/') out.push_back('/');
  }
  out.append(real_path);
  return out;
}

}  // namespace fsulink::platform
