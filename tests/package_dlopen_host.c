/* A tiny host that loads fsulink at run time by its SONAME, as a unit's host does: only
 * the header comes from the package at build time. It feeds one signal and reads the
 * registry and the loaded library's version back. */
#include <dlfcn.h>
#include <fsulink.h>
#include <stdio.h>
#include <string.h>

typedef const char* (*version_fn)(void);
typedef void (*update_fn)(const char*, const char*, int, int, const char*);
typedef int (*depth_fn)(void);

/* dlsym's object pointer turned into a function pointer as POSIX allows it, without the
 * object-to-function cast that ISO C leaves undefined. */
static void* symbol(void* library, const char* name, void* out, size_t size) {
  void* found = dlsym(library, name);
  if (size != sizeof found) return NULL;
  if (found != NULL) memcpy(out, &found, size);
  return found;
}

int main(void) {
  version_fn version;
  update_fn update;
  depth_fn depth;
  void* library = dlopen("libfsulink.so.0", RTLD_NOW);
  if (library == NULL) {
    printf("dlopen: %s\n", dlerror());
    return 1;
  }
  if (!symbol(library, "SU_Version", &version, sizeof version) ||
      !symbol(library, "SU_UPDATE_SIGNAL_INFO", &update, sizeof update) ||
      !symbol(library, "Read_list_dev_Depth", &depth, sizeof depth)) {
    printf("dlsym: %s\n", dlerror());
    return 1;
  }
  update("dev-1", "0416104001", SIG_TYPE_FLOAT, SIG_KIND_DEC3, "220.5");
  printf("loaded devices=%d version=%s\n", depth(), version());
  return strcmp(version(), FSULINK_VERSION_STRING) == 0 ? 0 : 2;
}
