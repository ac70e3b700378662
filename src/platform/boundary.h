#pragma once
// No C++ exception crosses the C boundary: every exported function runs its body
// through guarded(), which reports a failure on standard error and returns the
// function's documented failure value.
#include <cstdio>
#include <exception>

namespace fsulink::platform {

template <typename R, typename F>
R guarded(const char* where, R failure, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected failure\n", where);
  }
  return failure;
}

template <typename F>
void guarded_void(const char* where, F&& body) noexcept {
  guarded(where, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace fsulink::platform
