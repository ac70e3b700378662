/* A minimal site host: loads the plug-in at run time, registers its set-point callback,
 * feeds a few signals, starts the plug-in and shows its status line (when it changes)
 * and its health counters (every 30 s). Stops after SECONDS, or runs until it is killed.
 *
 *   minimal-host [LIBRARY [SECONDS]]      LIBRARY defaults to libfsulink.so
 *
 * The lines between the README markers are quoted in README.md word for word. */
#define _POSIX_C_SOURCE 200809L

/* README begin: loading */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "fsulink.h"

/* Runs on the plug-in's session thread: return promptly, 0 when the write is accepted. */
static int set_point(const char *device, const char *signal_id, const char *value) {
  printf("host: set point %s %s = %s\n", device, signal_id, value);
  fflush(stdout);
  return 0;
}
/* README end */

static void sleep_one_second(void) {
  struct timespec second = {1, 0};
  nanosleep(&second, NULL);
}

int main(int argc, char **argv) {
  const char *library = argc > 1 ? argv[1] : "libfsulink.so.0";
  long seconds = argc > 2 ? atol(argv[2]) : 0;
  char status[1024] = "";
  char shown[1024] = "";
  char health[2048];
  long tick;
  /* README begin: symbols */
  int (*set_callback)(SU_SET_AODO_PROC);
  void (*update)(const char *, const char *, int, int, const char *);
  void (*start)(void);
  int (*web_log)(char *, int);
  int (*health_json)(char *, int);
  void *lib = dlopen(library, RTLD_NOW);
  if (lib == NULL) {
    fprintf(stderr, "host: %s\n", dlerror());
    return 1;
  }
  /* ISO C converts no object pointer to a function pointer; POSIX makes dlsym's result
     convertible, and this form of the conversion passes -pedantic. */
  *(void **)(&set_callback) = dlsym(lib, "SU_SetCallProc_RC");
  *(void **)(&update) = dlsym(lib, "SU_UPDATE_SIGNAL_INFO");
  *(void **)(&start) = dlsym(lib, "Third_App_start");
  *(void **)(&web_log) = dlsym(lib, "SU_MQTT_WEB_LOG");
  *(void **)(&health_json) = dlsym(lib, "SU_MQTT_HEALTH_JSON");
  if (!set_callback || !update || !start || !web_log || !health_json) {
    fprintf(stderr, "host: %s is not the fsulink plug-in\n", library);
    return 1;
  }
  /* README end */

  /* README begin: start */
  set_callback(set_point);
  /* Any thread, any time: the first device fed is the main device. */
  update("fsu-main", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "220.5");
  update("fsu-main", "0416001001", SIG_TYPE_INT, SIG_KIND_EVENT, "0");
  update("temp-sensor-1", "0418101001", SIG_TYPE_FLOAT, SIG_KIND_DEC6, "23.5");
  start(); /* returns at once; the plug-in connects after its 30 s wait */
  /* README end */

  for (tick = 1; seconds <= 0 || tick <= seconds; ++tick) {
    sleep_one_second();
    /* README begin: status */
    web_log(status, (int)sizeof status);
    if (strcmp(status, shown) != 0) {
      printf("host: status %s\n", status);
      strcpy(shown, status);
    }
    if (tick % 30 == 0) {
      health_json(health, (int)sizeof health);
      printf("host: health %s\n", health);
    }
    /* README end */
    fflush(stdout);
  }
  /* The plug-in's threads never end, and the library must stay loaded while they run:
     leave without dlclose and without running exit handlers under their feet. */
  fflush(stdout);
  _Exit(0);
}
