/* Lists the processor features that the library detects. */
#include <stdio.h>

#include "zan/cpuinfo.h"

/* Asks the library about one processor feature after another and prints a line for each, this
   helper turning a nonzero answer into "detected" and zero into "not detected". */
static const char* Detected(int present) { return present ? "detected" : "not detected"; }

int main(void) {
  printf("RDTSC %s\n", Detected(ZAN_HasRDTSC()));
  printf("MMX %s\n", Detected(ZAN_HasMMX()));
  printf("MMX Ext %s\n", Detected(ZAN_HasMMXExt()));
  printf("3DNow %s\n", Detected(ZAN_Has3DNow()));
  printf("3DNow Ext %s\n", Detected(ZAN_Has3DNowExt()));
  printf("SSE %s\n", Detected(ZAN_HasSSE()));
  printf("SSE2 %s\n", Detected(ZAN_HasSSE2()));
  printf("AltiVec %s\n", Detected(ZAN_HasAltiVec()));
  return 0;
}
