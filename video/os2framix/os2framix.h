// The "os2framix" display driver: the client's pixels in a window-system
// window (or the full screen) shown through Framix. The driver owns the source
// buffer, which is the screen surface's pixel memory; a window thread of its
// own owns the window, turns its messages into events and redraws it.
#pragma once

#include <atomic>

#include "platform/framix/framix.h"
#include "platform/kernel/os2kernel.h"
#include "platform/pm/os2pm.h"
#include "video/video_device.h"
#include "zan/keysym.h"
#include "zan/types.h"
#include "zan/video.h"

// Values of pm_status.
inline constexpr int PMSTATUS_NOT_RUNNING = 0;
inline constexpr int PMSTATUS_RUNNING = 1;
inline constexpr int PMSTATUS_NO_QUEUE = 2;
inline constexpr int PMSTATUS_NO_WINDOW = 3;

struct PrivateVideoData {
  FramixMode* mode_list;  // every mode Framix offers, from device creation to shutdown
  ZAN_Rect** rect_list;   // the answer of the last ListModes, null-terminated
  // The source buffer and its description; both change only while
  // hmtxUseSrcBuffer is held.
  FramixMode src_desc;
  Uint8* src_buffer;
  HMTX hmtxUseSrcBuffer;
  // The source's size as the window thread's pointer translation reads it
  // without the lock; kept equal to src_desc's.
  std::atomic<ULONG> src_width;
  std::atomic<ULONG> src_height;
  std::atomic<HWND> frame_window;
  std::atomic<HWND> client_window;
  std::atomic<int> pm_status;
  int pm_thread_id;
  std::atomic<ULONG> active;
  std::atomic<int> skip_moves;
  std::atomic<ULONG> pointer_visible;
  // Set by VideoQuit before it ends the message loop: the loop's end is then
  // an orderly one and the process is left alone.
  std::atomic<bool> orderly_quit;
  // Which video start this device's window thread belongs to.
  unsigned start_generation;
};

// The driver's cursor: the system pointer stands for every cursor in full
// screen, so there is one token for all of them.
struct WMcursor {
  int unused;
};

extern VideoDriverEntry OS2FRAMIX_bootstrap;

// The window thread; the argument is the device.
void PMThreadFunc(void* device);
// The client window's procedure, handed to Framix_CreateWindow.
MRESULT os2framix_WindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Builds the scan-code table and clears the shift state.
void os2framix_InitKeymap(VideoSelf _this);
// WinSetWindowPos that keeps the window on the desktop.
BOOL ClampWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);

// The key symbol a scan code stands for, and the symbol with shift held.
ZANKey os2framix_ScanCodeSymbol(UCHAR scan);
ZANKey os2framix_ShiftedSymbol(ZANKey sym);

// Sets the cursor slots for full screen (on) or the desktop.
void os2framix_SetCursorSlots(VideoSelf _this, int full_screen);

// Log lines on standard output: flushed at once, or left to the stream.
void os2framix_Log(const char* format, ...) ZAN_PRINTF_FORMAT(1, 2);
void os2framix_LogUnflushed(const char* format, ...) ZAN_PRINTF_FORMAT(1, 2);

// The end of the process after a window closed by the user. When the window
// thread's message loop ends without an orderly shutdown, the thread waits
// up to five seconds for the client to shut the display down (or to start a
// new one) and otherwise ends the process.
//
// Starts a new generation of video starts, cancelling any end still pending,
// and answers it.
unsigned os2framix_NewStartGeneration();
// Wakes a window thread that waits to end the process: its device shut down.
void os2framix_CancelPendingEnd();
// On the window thread, after its message loop: waits while neither an
// orderly shutdown of `device` nor a newer start came; true when one came
// within `wait_ms`.
bool os2framix_WaitForShutdown(VideoSelf device, ULONG wait_ms);
// The wait the window thread allows the client (5000 ms); tests shorten it.
ULONG os2framix_EndWaitMs();
void os2framix_SetEndWaitMsForTesting(ULONG wait_ms);
