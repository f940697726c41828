/* Stands between a whole program and the library for the program suites:
 * loaded with LD_PRELOAD, it answers a few of the library's calls itself and
 * passes the rest on, as the environment asks.
 *
 *   ZAN_SHIM_LOG=FILE          appends a line per ZAN_SetVideoMode,
 *                              ZAN_ShowCursor and ZAN_WM_SetIcon call (with
 *                              the icon's mask in hexadecimal) to FILE
 *   ZAN_SHIM_REFUSE_MODES=N    the first N mode requests fail
 *   ZAN_SHIM_NO_FULLSCREEN=1   a display that answers full-screen requests
 *                              with a window
 *   ZAN_SHIM_KEY_AFTER_MODE=1  each mode set returns only once a key press
 *                              is queued (at most 20 s later), as if the user
 *                              had pressed it meanwhile
 *   ZAN_SHIM_KEY_AT_FLIP=N     the same at the N-th ZAN_Flip
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "zan/zan.h"

enum { kKeyWaitMs = 20000, kKeyPollMs = 5 };

static void* Next(const char* name) {
  void* next = dlsym(RTLD_NEXT, name);
  if (next == NULL) {
    fprintf(stderr, "program_shim: no %s after the shim\n", name);
    abort();
  }
  return next;
}

static long Setting(const char* name) {
  const char* text = getenv(name);
  return text != NULL ? strtol(text, NULL, 10) : 0;
}

/* Null when no log is asked for. */
static FILE* OpenLog(void) {
  const char* path = getenv("ZAN_SHIM_LOG");
  return path != NULL ? fopen(path, "a") : NULL;
}

static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

static void Log(const char* format, ...) {
  FILE* log = OpenLog();
  if (log == NULL) return;
  va_list args;
  va_start(args, format);
  vfprintf(log, format, args);
  va_end(args);
  fclose(log);
}

static void AwaitKeyPress(void) {
  for (int waited = 0; waited < kKeyWaitMs; waited += kKeyPollMs) {
    if (ZAN_PeepEvents(NULL, 0, ZAN_PEEKEVENT, ZAN_KEYDOWNMASK) > 0) return;
    ZAN_Delay(kKeyPollMs);
  }
}

ZAN_Surface* ZAN_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
  typedef ZAN_Surface* (*SetVideoMode)(int, int, int, Uint32);
  static int requests;
  const Uint32 asked = flags;
  ZAN_Surface* screen = NULL;
  if (requests++ < Setting("ZAN_SHIM_REFUSE_MODES")) {
    ZAN_SetError("the test display refuses mode %d", requests);
  } else {
    if (Setting("ZAN_SHIM_NO_FULLSCREEN")) flags &= ~ZAN_FULLSCREEN;
    screen = ((SetVideoMode)Next("ZAN_SetVideoMode"))(width, height, bpp, flags);
  }
  if (screen != NULL) {
    Log("ZAN_SetVideoMode(%d, %d, %d, 0x%08x) -> 0x%08x\n", width, height, bpp, asked, screen->flags);
    if (Setting("ZAN_SHIM_KEY_AFTER_MODE")) AwaitKeyPress();
  } else {
    Log("ZAN_SetVideoMode(%d, %d, %d, 0x%08x) -> null\n", width, height, bpp, asked);
  }
  return screen;
}

int ZAN_Flip(ZAN_Surface* screen) {
  typedef int (*Flip)(ZAN_Surface*);
  static long flips;
  if (++flips == Setting("ZAN_SHIM_KEY_AT_FLIP")) AwaitKeyPress();
  return ((Flip)Next("ZAN_Flip"))(screen);
}

int ZAN_ShowCursor(int toggle) {
  typedef int (*ShowCursor)(int);
  const int was = ((ShowCursor)Next("ZAN_ShowCursor"))(toggle);
  Log("ZAN_ShowCursor(%d) -> %d\n", toggle, was);
  return was;
}

void ZAN_WM_SetIcon(ZAN_Surface* icon, Uint8* mask) {
  typedef void (*SetIcon)(ZAN_Surface*, Uint8*);
  if (icon != NULL) {
    FILE* log = OpenLog();
    if (log != NULL) {
      fprintf(log, "ZAN_WM_SetIcon(%dx%d, mask", icon->width, icon->height);
      if (mask == NULL) {
        fprintf(log, " null");
      } else {
        const long bytes = (long)icon->height * ((icon->width + 7) / 8);
        fprintf(log, " ");
        for (long i = 0; i < bytes; ++i) fprintf(log, "%02x", mask[i]);
      }
      fprintf(log, ")\n");
      fclose(log);
    }
  }
  ((SetIcon)Next("ZAN_WM_SetIcon"))(icon, mask);
}
