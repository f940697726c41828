// The window-system stand-in: the Presentation Manager calls the display driver
// is written against, with their OS/2 names, argument order, message numbers
// and error codes. Only the display driver and the Framix layer include this
// header; it is never installed.
//
// What the stand-in keeps:
// - one anchor block and at most one message queue per thread;
// - windows named by 32-bit handles, each with a window procedure, window words,
//   a text and a position relative to its parent with PM's origin at the bottom
//   left (y grows upwards);
// - top-level frame windows that the display back end shows on screen (see
//   platform/framix/); other windows live only here.
// Window procedures always run on the thread that created the window, when that
// thread dispatches the window's messages. Messages can be posted from any
// thread.
#pragma once

#include <cstdint>

#include "platform/kernel/os2kernel.h"

using BOOL = ULONG;
using SHORT = std::int16_t;
using UCHAR = std::uint8_t;
using ERRORID = ULONG;
using HAB = ULONG;
using HMQ = ULONG;
using HWND = ULONG;
using HPS = ULONG;
using HPOINTER = ULONG;
using MPARAM = void*;
using MRESULT = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr ULONG NULLHANDLE = 0;

// Message parameters pack small values into one pointer-sized word, as PM does.
inline MPARAM MPFROMLONG(ULONG l) { return reinterpret_cast<MPARAM>(static_cast<std::uintptr_t>(l)); }
inline MPARAM MPFROMP(void* p) { return p; }
inline MPARAM MPFROMSHORT(USHORT s) { return MPFROMLONG(s); }
inline MPARAM MPFROM2SHORT(USHORT s1, USHORT s2) { return MPFROMLONG(ULONG{s1} | (ULONG{s2} << 16)); }
inline MPARAM MPFROMSH2CH(USHORT s, UCHAR c3, UCHAR c4) {
  return MPFROMLONG(ULONG{s} | (ULONG{c3} << 16) | (ULONG{c4} << 24));
}
inline ULONG LONGFROMMP(MPARAM mp) {
  return static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(mp) & 0xFFFFFFFFu);
}
inline void* PVOIDFROMMP(MPARAM mp) { return mp; }
inline USHORT SHORT1FROMMP(MPARAM mp) { return static_cast<USHORT>(LONGFROMMP(mp) & 0xFFFF); }
inline USHORT SHORT2FROMMP(MPARAM mp) { return static_cast<USHORT>(LONGFROMMP(mp) >> 16); }
inline UCHAR CHAR1FROMMP(MPARAM mp) { return static_cast<UCHAR>(LONGFROMMP(mp)); }
inline UCHAR CHAR2FROMMP(MPARAM mp) { return static_cast<UCHAR>(LONGFROMMP(mp) >> 8); }
inline UCHAR CHAR3FROMMP(MPARAM mp) { return static_cast<UCHAR>(LONGFROMMP(mp) >> 16); }
inline UCHAR CHAR4FROMMP(MPARAM mp) { return static_cast<UCHAR>(LONGFROMMP(mp) >> 24); }
inline MRESULT MRFROMLONG(ULONG l) { return MPFROMLONG(l); }
inline ULONG LONGFROMMR(MRESULT mr) { return LONGFROMMP(mr); }

struct POINTL {
  LONG x;
  LONG y;
};

// Inclusive bottom-left, exclusive top-right.
struct RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
};

struct SWP {
  ULONG fl;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  HWND hwndInsertBehind;
  HWND hwnd;
  ULONG ulReserved1;
  ULONG ulReserved2;
};

struct QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;  // milliseconds on the monotonic clock
  POINTL ptl;  // not kept: always (0, 0)
  ULONG reserved;
};

using PFNWP = MRESULT (*)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Special window handles.
inline constexpr HWND HWND_DESKTOP = 1;
inline constexpr HWND HWND_OBJECT = 2;
inline constexpr HWND HWND_TOP = 3;
inline constexpr HWND HWND_BOTTOM = 4;

// Error codes (the low 16 bits of an ERRORID; the high 16 bits hold the
// severity).
inline constexpr ULONG PMERR_INVALID_HWND = 0x1001;
inline constexpr ULONG PMERR_INVALID_HMQ = 0x1002;
inline constexpr ULONG PMERR_PARAMETER_OUT_OF_RANGE = 0x1003;
inline constexpr ULONG PMERR_CALL_FROM_WRONG_THREAD = 0x1009;
inline constexpr ULONG PMERR_INVALID_STRING_PARM = 0x100B;
inline constexpr ULONG PMERR_INVALID_FLAG = 0x1019;
inline constexpr ULONG PMERR_NO_MSG_QUEUE = 0x1036;
inline constexpr ULONG PMERR_QUEUE_FULL = 0x1038;
inline constexpr ULONG PMERR_MSG_QUEUE_ALREADY_EXISTS = 0x1053;
inline constexpr ULONG PMERR_INVALID_HAB = 0x1054;
inline constexpr ULONG SEVERITY_NOERROR = 0x0000;
inline constexpr ULONG SEVERITY_WARNING = 0x0002;
inline constexpr ULONG SEVERITY_ERROR = 0x0004;
inline constexpr ERRORID MAKEERRORID(ULONG severity, ULONG error) { return (severity << 16) | error; }
inline constexpr ULONG ERRORIDERROR(ERRORID id) { return id & 0xFFFF; }
inline constexpr ULONG ERRORIDSEV(ERRORID id) { return id >> 16; }

// Messages.
inline constexpr ULONG WM_NULL = 0x0000;
inline constexpr ULONG WM_CREATE = 0x0001;
inline constexpr ULONG WM_DESTROY = 0x0002;
inline constexpr ULONG WM_SIZE = 0x0007;
inline constexpr ULONG WM_ACTIVATE = 0x000D;
inline constexpr ULONG WM_PAINT = 0x0023;
inline constexpr ULONG WM_CLOSE = 0x0029;
inline constexpr ULONG WM_QUIT = 0x002A;
inline constexpr ULONG WM_MOUSEMOVE = 0x0070;
inline constexpr ULONG WM_BUTTON1DOWN = 0x0071;
inline constexpr ULONG WM_BUTTON1UP = 0x0072;
inline constexpr ULONG WM_BUTTON2DOWN = 0x0074;
inline constexpr ULONG WM_BUTTON2UP = 0x0075;
inline constexpr ULONG WM_BUTTON3DOWN = 0x0077;
inline constexpr ULONG WM_BUTTON3UP = 0x0078;
inline constexpr ULONG WM_CHAR = 0x007A;
inline constexpr ULONG WM_USER = 0x1000;

// WM_CHAR: mp1 = MPFROMSH2CH(key flags, repeat count, scan code);
// mp2 = MPFROM2SHORT(character, virtual key).
inline constexpr USHORT KC_CHAR = 0x0001;
inline constexpr USHORT KC_VIRTUALKEY = 0x0002;
inline constexpr USHORT KC_SCANCODE = 0x0004;
inline constexpr USHORT KC_SHIFT = 0x0008;
inline constexpr USHORT KC_CTRL = 0x0010;
inline constexpr USHORT KC_ALT = 0x0020;
inline constexpr USHORT KC_KEYUP = 0x0040;
inline constexpr USHORT KC_PREVDOWN = 0x0080;

// Virtual keys.
inline constexpr USHORT VK_BUTTON1 = 0x01;
inline constexpr USHORT VK_BUTTON2 = 0x02;
inline constexpr USHORT VK_BUTTON3 = 0x03;
inline constexpr USHORT VK_BREAK = 0x04;
inline constexpr USHORT VK_BACKSPACE = 0x05;
inline constexpr USHORT VK_TAB = 0x06;
inline constexpr USHORT VK_BACKTAB = 0x07;
inline constexpr USHORT VK_NEWLINE = 0x08;
inline constexpr USHORT VK_SHIFT = 0x09;
inline constexpr USHORT VK_CTRL = 0x0A;
inline constexpr USHORT VK_ALT = 0x0B;
inline constexpr USHORT VK_ALTGRAF = 0x0C;
inline constexpr USHORT VK_PAUSE = 0x0D;
inline constexpr USHORT VK_CAPSLOCK = 0x0E;
inline constexpr USHORT VK_ESC = 0x0F;
inline constexpr USHORT VK_SPACE = 0x10;
inline constexpr USHORT VK_PAGEUP = 0x11;
inline constexpr USHORT VK_PAGEDOWN = 0x12;
inline constexpr USHORT VK_END = 0x13;
inline constexpr USHORT VK_HOME = 0x14;
inline constexpr USHORT VK_LEFT = 0x15;
inline constexpr USHORT VK_UP = 0x16;
inline constexpr USHORT VK_RIGHT = 0x17;
inline constexpr USHORT VK_DOWN = 0x18;
inline constexpr USHORT VK_PRINTSCRN = 0x19;
inline constexpr USHORT VK_INSERT = 0x1A;
inline constexpr USHORT VK_DELETE = 0x1B;
inline constexpr USHORT VK_SCRLLOCK = 0x1C;
inline constexpr USHORT VK_NUMLOCK = 0x1D;
inline constexpr USHORT VK_ENTER = 0x1E;
inline constexpr USHORT VK_SYSRQ = 0x1F;
inline constexpr USHORT VK_F1 = 0x20;  // VK_F1 + n - 1 for Fn, up to F24

// Pointer messages: mp1 = MPFROM2SHORT(x, y) in window coordinates (signed);
// mp2 = MPFROM2SHORT(hit-test result, key flags).
inline constexpr USHORT HT_NORMAL = 0;

// Window positioning.
inline constexpr ULONG SWP_SIZE = 0x0001;
inline constexpr ULONG SWP_MOVE = 0x0002;
inline constexpr ULONG SWP_ZORDER = 0x0004;
inline constexpr ULONG SWP_SHOW = 0x0008;
inline constexpr ULONG SWP_HIDE = 0x0010;
inline constexpr ULONG SWP_NOREDRAW = 0x0020;
inline constexpr ULONG SWP_NOADJUST = 0x0040;
inline constexpr ULONG SWP_ACTIVATE = 0x0080;
inline constexpr ULONG SWP_DEACTIVATE = 0x0100;
inline constexpr ULONG SWP_MINIMIZE = 0x0400;
inline constexpr ULONG SWP_MAXIMIZE = 0x0800;
inline constexpr ULONG SWP_RESTORE = 0x1000;

// Frame creation flags.
inline constexpr ULONG FCF_TITLEBAR = 0x00000001;
inline constexpr ULONG FCF_SYSMENU = 0x00000002;
inline constexpr ULONG FCF_MENU = 0x00000004;
inline constexpr ULONG FCF_SIZEBORDER = 0x00000008;
inline constexpr ULONG FCF_MINBUTTON = 0x00000010;
inline constexpr ULONG FCF_MAXBUTTON = 0x00000020;
inline constexpr ULONG FCF_DLGBORDER = 0x00000100;
inline constexpr ULONG FCF_BORDER = 0x00000200;
inline constexpr ULONG FCF_TASKLIST = 0x00000800;
inline constexpr ULONG FCF_NOBYTEALIGN = 0x00001000;

// Window styles, identifiers, relations and words.
inline constexpr ULONG WS_VISIBLE = 0x80000000u;
inline constexpr ULONG FID_CLIENT = 0x8008;
inline constexpr LONG QW_PARENT = 5;
inline constexpr LONG QWL_USER = 0;

// System values.
inline constexpr LONG SV_CXSIZEBORDER = 4;
inline constexpr LONG SV_CYSIZEBORDER = 5;
inline constexpr LONG SV_CXSCREEN = 20;
inline constexpr LONG SV_CYSCREEN = 21;
inline constexpr LONG SV_CYTITLEBAR = 30;

// System pointers.
inline constexpr LONG SPTR_ARROW = 1;

// WinPeekMsg options.
inline constexpr ULONG PM_NOREMOVE = 0;
inline constexpr ULONG PM_REMOVE = 1;

// Anchors and queues. WinInitialize answers the calling thread's anchor,
// making it on the first call; WinTerminate ends it (only on its own thread).
HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
// One queue per thread: a second create on a thread answers NULLHANDLE with
// PMERR_MSG_QUEUE_ALREADY_EXISTS. cmsg bounds the posted messages waiting (0: a
// generous default); a full queue refuses posts with PMERR_QUEUE_FULL.
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
// Only on the queue's own thread; messages still waiting are dropped.
BOOL WinDestroyMsgQueue(HMQ hmq);
// The calling thread's last error, which it clears. A successful queue creation
// also clears it, so that a caller can tell "created" from "already there".
ERRORID WinGetLastError(HAB hab);

// Messages. WinGetMsg waits for the next message of the calling thread's queue
// that matches the filter (a window, 0 for all; a message range, 0 and 0 for
// all): posted messages first, in order, then a WM_PAINT for a window marked for
// repainting. It answers FALSE for WM_QUIT (and when the thread has no queue).
BOOL WinGetMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast);
// Like WinGetMsg without waiting: TRUE when a message was found.
BOOL WinPeekMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, ULONG fl);
// Calls the window procedure of pqmsg->hwnd on the calling thread; a message
// for a window that no longer exists is dropped (result 0).
MRESULT WinDispatchMsg(HAB hab, const QMSG* pqmsg);
// Queues a message for the thread that owns the window; callable from any
// thread.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Calls the window procedure directly; only on the window's own thread
// (elsewhere 0, PMERR_CALL_FROM_WRONG_THREAD).
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The default treatment: WM_CLOSE posts WM_QUIT to the window's queue; WM_PAINT
// validates the window; everything else answers 0.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Windows. A class names a window procedure and the size of the window words
// (bytes) of its windows.
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData);
// The window is owned by the calling thread, which must have a queue. It gets
// WM_CREATE before this returns.
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                     LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData,
                     PVOID pPresParams);
// A frame window on the desktop with a client window of class pszClientClass
// (identifier FID_CLIENT) inside it; the display back end shows the frame. The
// frame starts hidden, at (0, 0) with a client area of 0 x 0, unless
// WS_VISIBLE is given.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE hmod, ULONG idResources, HWND* phwndClient);
// The window and its children each get WM_DESTROY (the window first), then
// go, with the messages still queued for them. Only on the window's own thread.
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);
// Replaces the window procedure, answering the old one (null on failure).
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);
HWND WinQueryWindow(HWND hwnd, LONG lCode);
HWND WinWindowFromID(HWND hwndParent, ULONG id);

// Window words: byte offsets into the class's cbWindowData bytes.
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);

// Geometry: positions are relative to the parent, origin at its bottom left.
// Moving or sizing a frame lays out its client inside the frame's border and
// posts WM_SIZE (mp1 old size, mp2 new size as MPFROM2SHORT(cx, cy)) and a
// repaint to the client when the client's size changed.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp);
BOOL WinQueryWindowRect(HWND hwnd, RECTL* prcl);
// fClient TRUE: prcl holds a client rectangle and becomes the frame's; FALSE:
// the other way round.
BOOL WinCalcFrameRect(HWND hwndFrame, RECTL* prcl, BOOL fClient);
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, POINTL* prgptl, LONG cwpt);
LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
// Copies at most cchBufferMax - 1 characters and a terminating zero; answers the
// number copied.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, char* pchBuffer);

// Painting. A window marked for repainting gets one WM_PAINT once its queue has
// no posted message waiting; WinBeginPaint answers the area to paint (the whole
// window) and a token for WinEndPaint.
BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren);
HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL* prclPaint);
BOOL WinEndPaint(HPS hps);

// The pointer. Shown or hidden is a state, not a count: WinShowPointer(TRUE)
// shows it however often it was hidden. WinSetPointer with NULLHANDLE hides it
// until a pointer is set or it is shown again. Positions are desktop
// coordinates; moving the pointer sends the window under it a WM_MOUSEMOVE.
BOOL WinShowPointer(HWND hwndDesktop, BOOL fShow);
HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG lId, BOOL fCopy);
BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);
BOOL WinQueryPointerPos(HWND hwndDesktop, POINTL* pptl);
BOOL WinSetPointerPos(HWND hwndDesktop, LONG x, LONG y);
