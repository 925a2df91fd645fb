/* Preloaded into a program under test (LD_PRELOAD, ahead of a sanitizer's
   runtime): dlopen refuses every library whose name contains
   KESTRUNE_REFUSED_DLOPEN, as on a machine without it, and passes every
   other call on. */
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

void* dlopen(const char* name, int mode) {
  static void* (*next)(const char*, int);
  if (next == NULL) next = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  const char* refused = getenv("KESTRUNE_REFUSED_DLOPEN");
  if (name != NULL && refused != NULL && *refused != '\0' && strstr(name, refused) != NULL)
    return NULL;
  return next(name, mode);
}
