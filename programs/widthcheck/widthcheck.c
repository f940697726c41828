/* Checks that the library's fixed-width integer types have the sizes their
 * names promise. */
#include <stdio.h>
#include <string.h>

#include "zan/types.h"

/* Compares each sizeof with its expected byte count and prints a line for a mismatch but carries
   on, so one run reports them all; the exit status is 1 if a check failed. */
int main(int argc, char* argv[]) {
  int verbose = 1;
  int error = 0;

  if (argc > 1 && strcmp(argv[1], "-q") == 0) {
    verbose = 0;
  }
  if (sizeof(Uint8) != 1) {
    printf("sizeof(Uint8) != 1, instead = %d\n", (int)sizeof(Uint8));
    error = 1;
  }
  if (sizeof(Uint16) != 2) {
    printf("sizeof(Uint16) != 2, instead = %d\n", (int)sizeof(Uint16));
    error = 1;
  }
  if (sizeof(Uint32) != 4) {
    printf("sizeof(Uint32) != 4, instead = %d\n", (int)sizeof(Uint32));
    error = 1;
  }
  if (sizeof(Uint64) != 8) {
    printf("sizeof(Uint64) != 8, instead = %d\n", (int)sizeof(Uint64));
    error = 1;
  }
  /* The -q option silences this success line alone; mismatches are printed either way. */
  if (verbose && !error) {
    printf("All data types are the expected size.\n");
  }
  return error ? 1 : 0;
}
