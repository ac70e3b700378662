#pragma once
// Large per-call working buffers live on the heap, one per thread, so that a host
// thread with a small stack can call into the plug-in safely.
#include <cstddef>
#include <memory>

namespace fsulink::logging {

template <size_t Size, typename Tag>
char* thread_buffer() {
  // Owned for the thread's life; the analyser takes the thread_local for a local.
  thread_local std::unique_ptr<char[]> buffer(new char[Size]);
  return buffer.get();  // NOLINT(clang-analyzer-cplusplus.NewDelete)
}

}  // namespace fsulink::logging
