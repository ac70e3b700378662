#pragma once
// The plug-in's threads are started once with default attributes and run for the life of
// the process; a thread that cannot be started is reported in the run log.
#include <pthread.h>

#include <atomic>

namespace fsulink::plugin {

// Every thread of the plug-in starts here; argument is handed to body.
bool start_thread(pthread_t& handle, void* (*body)(void*), const char* name,
                  void* argument = nullptr);

// A thread that its exported starter may be asked for more than once: the first call
// starts it, later ones are logged and ignored. A start that failed may be tried again.
struct OnceThread {
  std::atomic<bool> started{false};
  pthread_t handle{};
};

bool start_thread_once(OnceThread& thread, void* (*body)(void*), const char* name);

}  // namespace fsulink::plugin
