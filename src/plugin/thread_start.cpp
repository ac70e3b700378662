/*
 * Wraps pthread_create with a log entry on failure, and adds a start-once form built on an atomic
 * flag.
 */
#include "plugin/thread_start.h"

#include <cstring>

#include "fsulink.h"

namespace fsulink::plugin {

bool start_thread(pthread_t& handle, void* (*body)(void*), const char* name, void* argument) {
  int rc = pthread_create(&handle, nullptr, body, argument);
  if (rc != 0) {
    SULOG_WRITE("app start", __LINE__, "thread %s not started: %s", name, std::strerror(rc));
    return false;
  }
  return true;
}

bool start_thread_once(OnceThread& thread, void* (*body)(void*), const char* name) {
  // The exchange lets just one of several simultaneous callers go on to create the thread.
  if (thread.started.exchange(true)) {
    SULOG_WRITE("app start", __LINE__, "thread %s already started, call ignored", name);
    return false;
  }
  if (start_thread(thread.handle, body, name)) return true;
  // Clears the claim, so that a later call can try again.
  thread.started.store(false);
  return false;
}

}  // namespace fsulink::plugin
