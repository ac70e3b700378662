#include "site_host/broker_credentials.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace site_host {

namespace {

// The parameter file's lines but its MQTT user and password; empty when there is none.
std::string lines_but_credentials(const std::string& path) {
  std::string kept;
  std::FILE* in = std::fopen(path.c_str(), "re");
  if (in == nullptr) return kept;
  char line[4096];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    if (std::strncmp(line, "mqtt_user=", 10) != 0 && std::strncmp(line, "mqtt_paswd=", 11) != 0) {
      kept += line;
    }
  }
  std::fclose(in);
  if (!kept.empty() && kept.back() != '\n') kept += '\n';
  return kept;
}

// Writes content to a new owner-only file at path; false (and no file) when it cannot.
bool write_private_file(const std::string& path, const std::string& content) {
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < content.size();) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  if (fd >= 0) ok = close(fd) == 0 && ok;
  if (!ok) unlink(path.c_str());
  return ok;
}

}  // namespace

std::string parameter_file() {
  const char* root = std::getenv("FSULINK_ROOT");
  return std::string(root != nullptr ? root : "") + "/etc/mqtt_par.set";
}

// The new file is written owner-only under another name and renamed over the old one, so
// the plug-in never reads half a file and no other user reads the password.
bool store_broker_credentials(const std::string& path, const char* user, const char* password) {
  std::string content =
      lines_but_credentials(path) + "mqtt_user=" + user + "\nmqtt_paswd=" + password + "\n";
  const std::string temp = path + ".new";
  bool ok = write_private_file(temp, content);
  explicit_bzero(content.data(), content.size());
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace site_host
