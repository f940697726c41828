/*
 * eventpane: the library's events, taken from threads of the program's own.
 *
 *   eventpane [-threaded] [-fullscreen] [-bpp N] ...
 *
 * Opens a 640x480 window (or full screen) with a grey gradient. One thread
 * takes and prints the mouse events, another the key events, each by its type
 * mask, while an event filter prints application-state changes and quit
 * requests. The first close request is only reported; the second one, or
 * Escape, ends the program. Releasing F toggles full screen, releasing G the
 * input grab, and every mouse button press shows or hides the cursor.
 * "icon.bmp" from the working directory becomes the window's icon.
 */
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zan/zan.h"

enum { kScreenWidth = 640, kScreenHeight = 480, kBatch = 10, kPauseMs = 20 };

static const char kIconFile[] = "icon.bmp";

/* Set by the main loop on a queued quit request or by the key thread on
 * Escape; read by all three threads. */
static atomic_int done;
static atomic_int quit_requests;
static int cursor_shown;

static Uint32 BeginThread(void (*entry)(void* arg), Uint32 stack_size, void* arg) {
  return ZAN_BeginThread(entry, stack_size, arg);
}

static void EndThread(void) { ZAN_EndThread(); }

/* The depth after -bpp: decimal, kept within an int so that an absurd value
 * reaches the mode set (which refuses it) rather than overflowing here. */
static int ParseDepth(const char* text) {
  const long value = strtol(text, NULL, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return (int)value;
}

/* One bit per pixel, most significant first, set where the pixel differs from
 * the first one (the transparent colour). */
static Uint8* MakeIconMask(const ZAN_Surface* icon) {
  const size_t pixels = (size_t)icon->width * (size_t)icon->height;
  Uint8* mask = (Uint8*)calloc(pixels / 8, 1);
  if (mask == NULL) return NULL;
  const Uint8* rows = (const Uint8*)icon->pixels;
  const Uint8 key = rows[0];
  for (size_t i = 0; i < pixels; ++i) {
    const Uint8 pixel = rows[(i / (size_t)icon->width) * icon->pitch + i % (size_t)icon->width];
    if (pixel != key) mask[i / 8] |= 1;
    if ((i + 1) % 8 != 0) mask[(i + 1) / 8] = (Uint8)(mask[(i + 1) / 8] << 1);
  }
  return mask;
}

/* The icon and its mask, or null (after the error line) when there is none. */
static ZAN_Surface* LoadIcon(const char* file, Uint8** mask) {
  *mask = NULL;
  ZAN_Surface* icon = ZAN_LoadBMP_RW(ZAN_RWFromFile(file, "rb"), 1);
  if (icon == NULL) {
    fprintf(stderr, "Couldn't load %s: %s\n", file, ZAN_GetError());
    return NULL;
  }
  if (icon->width % 8 != 0) {
    fprintf(stderr, "Icon width must be a multiple of 8!\n");
    ZAN_FreeSurface(icon);
    return NULL;
  }
  if (icon->format->palette == NULL) {
    fprintf(stderr, "Icon must have a palette!\n");
    ZAN_FreeSurface(icon);
    return NULL;
  }
  /* A BMP file may describe no pixels at all; there is no first pixel then. */
  if (icon->pixels == NULL) {
    fprintf(stderr, "Icon must not be empty!\n");
    ZAN_FreeSurface(icon);
    return NULL;
  }
  const Uint8 key = *(const Uint8*)icon->pixels;
  ZAN_SetColorKey(icon, ZAN_SRCCOLORKEY, key);
  const ZAN_Color* transparent = &icon->format->palette->colors[key];
  printf("Transparent pixel: (%d,%d,%d)\n", transparent->r, transparent->g, transparent->b);
  *mask = MakeIconMask(icon);
  if (*mask == NULL) {
    fprintf(stderr, "Out of memory!\n");
    ZAN_FreeSurface(icon);
    return NULL;
  }
  return icon;
}

static int FilterEvents(const ZAN_Event* event) {
  switch (event->type) {
    case ZAN_ACTIVEEVENT: {
      /* Each line goes out in one piece, so that the other threads' lines
       * cannot split it. */
      const Uint8 state = event->active.state;
      printf("App %s %s%s%sfocus\n", event->active.gain ? "gained" : "lost",
             state & ZAN_APPACTIVE ? "active " : "", state & ZAN_APPMOUSEFOCUS ? "mouse " : "",
             state & ZAN_APPINPUTFOCUS ? "input " : "");
      if (state & ZAN_APPACTIVE) printf("App has been %s\n", event->active.gain ? "restored" : "iconified");
      return 0;
    }
    case ZAN_QUIT:
      if (atomic_fetch_add(&quit_requests, 1) == 0) {
        printf("Quit requested\n");
        return 0;
      }
      printf("Quit demanded\n");
      return 1;
    case ZAN_KEYDOWN:
    case ZAN_KEYUP:
    case ZAN_MOUSEMOTION:
    case ZAN_MOUSEBUTTONDOWN:
    case ZAN_MOUSEBUTTONUP:
      return 1;
    default:
      return 0;
  }
}

static int HandleMouse(void* unused) {
  (void)unused;
  ZAN_Event events[kBatch];
  while (!atomic_load(&done)) {
    const int found = ZAN_PeepEvents(events, kBatch, ZAN_GETEVENT, ZAN_MOUSEEVENTMASK);
    for (int i = 0; i < found; ++i) {
      switch (events[i].type) {
        case ZAN_MOUSEMOTION:
          printf("Mouse relative motion: {%d,%d}\n", events[i].motion.xrel, events[i].motion.yrel);
          break;
        case ZAN_MOUSEBUTTONDOWN:
        case ZAN_MOUSEBUTTONUP:
          if (events[i].type == ZAN_MOUSEBUTTONDOWN) {
            cursor_shown = !cursor_shown;
            ZAN_ShowCursor(cursor_shown);
          }
          printf("Mouse button %d has been %s\n", events[i].button.button,
                 events[i].type == ZAN_MOUSEBUTTONDOWN ? "pressed" : "released");
          break;
        default:
          break;
      }
    }
    ZAN_Delay(kPauseMs);
  }
  return 0;
}

/* The key's character as UTF-8 (one byte below 0x80, so a plain character
 * prints as itself); `text` holds at least four bytes. */
static const char* KeyCharacter(Uint16 unicode, char* text) {
  if (unicode < 0x80) {
    text[0] = (char)unicode;
    text[1] = '\0';
  } else if (unicode < 0x800) {
    text[0] = (char)(0xC0 | unicode >> 6);
    text[1] = (char)(0x80 | (unicode & 0x3F));
    text[2] = '\0';
  } else {
    text[0] = (char)(0xE0 | unicode >> 12);
    text[1] = (char)(0x80 | (unicode >> 6 & 0x3F));
    text[2] = (char)(0x80 | (unicode & 0x3F));
    text[3] = '\0';
  }
  return text;
}

static void PrintKey(const ZAN_KeyboardEvent* key) {
  const char* how = key->type == ZAN_KEYDOWN ? "pressed" : "released";
  if (key->keysym.unicode == 0) {
    /* The line carries the character as it is, a zero byte included. */
    printf("Key '%c' has been %s\n", 0, how);
    return;
  }
  char text[4];
  printf("Key '%s' has been %s\n", KeyCharacter(key->keysym.unicode, text), how);
}

static void ToggleGrab(void) {
  const ZAN_GrabMode mode = ZAN_WM_GrabInput(ZAN_GRAB_QUERY) == ZAN_GRAB_ON ? ZAN_GRAB_OFF : ZAN_GRAB_ON;
  printf("attempting to toggle input grab to %s...\n", mode == ZAN_GRAB_ON ? "ON" : "OFF");
  ZAN_WM_GrabInput(mode);
  printf("attempt finished.\n");
}

static int HandleKeys(void* unused) {
  (void)unused;
  ZAN_Event events[kBatch];
  while (!atomic_load(&done)) {
    const int found = ZAN_PeepEvents(events, kBatch, ZAN_GETEVENT, ZAN_KEYEVENTMASK);
    for (int i = 0; i < found; ++i) {
      const ZAN_KeyboardEvent* key = &events[i].key;
      PrintKey(key);
      if (key->keysym.sym == ZANK_ESCAPE) atomic_store(&done, 1);
      if (key->type != ZAN_KEYUP) continue;
      if (key->keysym.sym == ZANK_f) {
        printf("attempting to toggle fullscreen...\n");
        printf("ZAN_WM_ToggleFullScreen returned %d.\n", ZAN_WM_ToggleFullScreen(ZAN_GetVideoSurface()));
      } else if (key->keysym.sym == ZANK_g) {
        ToggleGrab();
      }
    }
    ZAN_Delay(kPauseMs);
  }
  return 0;
}

/* Row y of h takes the byte value 255 * y / h in every byte; the palette runs
 * from white down to black. */
static int PaintGradient(ZAN_Surface* screen) {
  ZAN_Color palette[256];
  for (int i = 0; i < 256; ++i) {
    palette[i].r = palette[i].g = palette[i].b = (Uint8)(255 - i);
    palette[i].unused = 0;
  }
  ZAN_SetColors(screen, palette, 0, 256);

  if (ZAN_LockSurface(screen) < 0) {
    fprintf(stderr, "Couldn't lock display surface: %s\n", ZAN_GetError());
    return -1;
  }
  Uint8* row = (Uint8*)screen->pixels;
  const size_t row_bytes = (size_t)screen->format->bytes_per_pixel * (size_t)screen->width;
  for (int y = 0; y < screen->height; ++y, row += screen->pitch) {
    memset(row, (255 * y) / screen->height, row_bytes);
  }
  ZAN_UnlockSurface(screen);
  ZAN_UpdateRect(screen, 0, 0, 0, 0);
  return 0;
}

static ZAN_Thread* StartThread(ZAN_ThreadFunction fn, const char* what) {
  ZAN_Thread* thread = ZAN_CreateThread_Core(fn, NULL, BeginThread, EndThread);
  if (thread == NULL) fprintf(stderr, "Couldn't create %s thread: %s\n", what, ZAN_GetError());
  return thread;
}

int main(int argc, char* argv[]) {
  Uint32 init_flags = ZAN_INIT_VIDEO;
  int video_bpp = 8;
  Uint32 video_flags = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-threaded") == 0) {
      printf("Running with threaded events\n");
      init_flags |= ZAN_INIT_EVENTTHREAD;
    } else if (strcmp(argv[i], "-fullscreen") == 0) {
      video_flags |= ZAN_FULLSCREEN;
    } else if (strcmp(argv[i], "-bpp") == 0 && i + 1 < argc) {
      video_bpp = ParseDepth(argv[++i]);
    } else {
      break;
    }
  }

  if (ZAN_Init(init_flags) < 0) {
    fprintf(stderr, "Couldn't initialize ZAN: %s\n", ZAN_GetError());
    return 1;
  }
  atexit(ZAN_Quit);

  Uint8* mask;
  ZAN_Surface* icon = LoadIcon(kIconFile, &mask);
  if (icon != NULL) {
    ZAN_WM_SetIcon(icon, mask);
    free(mask);
    ZAN_FreeSurface(icon);
  }

  ZAN_Surface* screen = ZAN_SetVideoMode(kScreenWidth, kScreenHeight, video_bpp, video_flags);
  if (screen == NULL) {
    fprintf(stderr, "Couldn't set %dx%dx%d video mode: %s\n", kScreenWidth, kScreenHeight, video_bpp,
            ZAN_GetError());
    return 1;
  }
  printf("Running in %s mode\n", screen->flags & ZAN_FULLSCREEN ? "fullscreen" : "windowed");

  ZAN_EnableUNICODE(1);
  ZAN_SetEventFilter(FilterEvents);

  ZAN_Thread* mouse_thread = StartThread(HandleMouse, "mouse");
  ZAN_Thread* key_thread = StartThread(HandleKeys, "key");

  if (PaintGradient(screen) < 0) {
    atomic_store(&done, 1);
    ZAN_WaitThread(mouse_thread, NULL);
    ZAN_WaitThread(key_thread, NULL);
    return 2;
  }

  const int pump = !(init_flags & ZAN_INIT_EVENTTHREAD);
  while (!atomic_load(&done)) {
    if (pump) ZAN_PumpEvents();
    if (ZAN_PeepEvents(NULL, 0, ZAN_PEEKEVENT, ZAN_QUITMASK)) atomic_store(&done, 1);
    ZAN_Delay(kPauseMs);
  }

  ZAN_WaitThread(mouse_thread, NULL);
  ZAN_WaitThread(key_thread, NULL);
  return 0;
}
