// The window-system stand-in's records: queues, windows, classes and the
// pointer state, under one lock. Shared by the files of platform/pm/ only.
//
// Lock rule: the lock is never held while a window procedure or the display
// back end runs, and the back end never calls in here while it holds its own
// lock, so the two layers cannot deadlock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/pm/os2pm.h"

namespace pm {

struct Queue {
  HMQ hmq = 0;
  std::thread::id owner;
  std::deque<QMSG> posted;
  std::size_t limit = 0;
  std::condition_variable wake;
};

struct Window {
  HWND hwnd = 0;
  HWND parent = 0;
  ULONG id = 0;
  ULONG style = 0;
  PFNWP proc = nullptr;
  std::string text;
  std::vector<unsigned char> words;
  std::thread::id owner;
  HMQ hmq = 0;
  // Relative to the parent, bottom-left origin.
  LONG x = 0, y = 0, cx = 0, cy = 0;
  bool visible = false;
  bool minimized = false;
  bool needs_paint = false;
  // Frames only.
  bool frame = false;
  ULONG frame_flags = 0;
  bool full_screen = false;
  std::vector<HWND> children;
};

struct Class {
  PFNWP proc = nullptr;
  ULONG style = 0;
  ULONG words = 0;
};

struct State {
  std::mutex mutex;
  std::unordered_map<HMQ, std::unique_ptr<Queue>> queues;
  std::unordered_map<HWND, std::unique_ptr<Window>> windows;
  std::unordered_map<std::string, Class> classes;
  ULONG next_handle = 0x80000100u;
  bool pointer_shown = true;
  bool pointer_set = true;
  bool pointer_visible = true;  // what the back end was last told
};

// Left to leak: a window thread may still post while static destructors run.
State& Global();

// The calling thread's anchor, queue and last error.
struct ThreadState {
  HAB hab = 0;
  HMQ hmq = 0;
  ERRORID last_error = 0;
};
ThreadState& Self();

// Records `error` as the calling thread's last error (severity error) and
// answers `result`, for one-line failure returns.
template <typename T>
T Fail(ULONG error, T result) {
  Self().last_error = MAKEERRORID(SEVERITY_ERROR, error);
  return result;
}

// Under the lock: the window named by hwnd (null for unknown handles and the
// special ones), and the queue of a window's owner (null once destroyed).
Window* FindWindow(State& s, HWND hwnd);
Queue* QueueOf(State& s, const Window& w);
// Under the lock: appends a message and wakes the queue's thread. False when
// the queue is full.
bool Enqueue(Queue& q, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Under the lock: marks a window for repainting and wakes its thread.
void MarkForPaint(State& s, Window& w);

// The desktop's size from the display back end (0 x 0 without one).
void DesktopSize(LONG* cx, LONG* cy);
// Under the lock: the window's origin on the desktop.
POINTL DesktopOrigin(State& s, const Window& w);

}  // namespace pm
