/* A fault switch for tests, preloaded into the command (LD_PRELOAD): after a file is renamed to a
 * name ending in $ZDX_TEST_TRUNCATE_ON_RENAME, it is cut to half its size, as a disk or a copy
 * tool that loses the end of a file would leave it. The product has no such switch. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int rename(const char* from, const char* to) {
  int (*real)(const char*, const char*) =
      (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const int result = real(from, to);
  const char* suffix = getenv("ZDX_TEST_TRUNCATE_ON_RENAME");
  if (result != 0 || !suffix || !*suffix) return result;
  const size_t n = strlen(to);
  const size_t m = strlen(suffix);
  struct stat status;
  if (n >= m && strcmp(to + n - m, suffix) == 0 && stat(to, &status) == 0)
    if (truncate(to, status.st_size / 2) != 0) return -1;
  return result;
}
