#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>

// Stands in for a library that the executable loads (the desktop library, the
// secret store's): as it is loaded it tells, into the file that DUMPABLE_REPORT
// names, what the start has left of the process's dumpable flag.
__attribute__((constructor)) static void report(void) {
  const char* path = getenv("DUMPABLE_REPORT");
  if (path == NULL) return;
  FILE* out = fopen(path, "a");
  if (out == NULL) return;
  fprintf(out, "dumpable %d\n", prctl(PR_GET_DUMPABLE));
  fclose(out);
}

void tornvale_desktop_run(void) {}
