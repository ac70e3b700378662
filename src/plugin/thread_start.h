#pragma once
// The plug-in's threads are started once with default attributes and run for the life of
// the process; a thread that cannot be started is reported in the run log.
#include <pthread.h>

namespace fsulink::plugin {

// Every thread of the plug-in starts here; argument is handed to body.
bool start_thread(pthread_t& handle, void* (*body)(void*), const char* name,
                  void* argument = nullptr);

}  // namespace fsulink::plugin
