// Test helpers for the window-system and Framix suites: a window procedure that
// records every message it gets, and a window thread that owns a Framix window
// and runs its message loop, as the display driver's does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/framix/framix.h"
#include "platform/pm/os2pm.h"

namespace pm_test {

struct Message {
  HWND hwnd;
  ULONG msg;
  ULONG mp1;
  ULONG mp2;
  SHORT x() const { return static_cast<SHORT>(mp1 & 0xFFFF); }
  SHORT y() const { return static_cast<SHORT>(mp1 >> 16); }
};

// A source description of the usual layout: 5-6-5 for 16 bits, 8-8-8 for 32.
inline FramixMode Source(ULONG w, ULONG h, ULONG bpp = 32) {
  FramixMode m{};
  m.width = w;
  m.height = h;
  m.bpp = bpp;
  m.scanline = w * (bpp == 16 ? 2 : 4);
  if (bpp == 16) {
    m.red = {0x1F, 11, 3};
    m.green = {0x3F, 5, 2};
    m.blue = {0x1F, 0, 3};
  } else {
    m.red = {0xFF, 16, 0};
    m.green = {0xFF, 8, 0};
    m.blue = {0xFF, 0, 0};
  }
  m.alpha = {0, 0, 8};
  return m;
}

// The messages a window procedure saw, in order, from whichever thread.
class Recorder {
 public:
  Recorder() { current_ = this; }
  ~Recorder() { current_ = nullptr; }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The procedure to hand to PM: records, then runs the hook (if any) or the
  // default treatment.
  static MRESULT Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Recorder* r = current_;
    if (r == nullptr) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    {
      std::lock_guard<std::mutex> lock(r->mutex_);
      r->log_.push_back(Message{hwnd, msg, LONGFROMMP(mp1), LONGFROMMP(mp2)});
    }
    r->changed_.notify_all();
    if (r->hook) return r->hook(hwnd, msg, mp1, mp2);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }

  std::vector<Message> Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

  // The messages of the given numbers only.
  std::vector<Message> Only(std::initializer_list<ULONG> kinds) {
    std::vector<Message> out;
    for (const Message& m : Log()) {
      for (ULONG k : kinds) {
        if (m.msg == k) out.push_back(m);
      }
    }
    return out;
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
  }

  // Waits (generously: the machines are shared) until `count` messages of
  // number `msg` arrived.
  bool WaitFor(ULONG msg, std::size_t count = 1, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      std::size_t n = 0;
      for (const Message& m : log_) n += m.msg == msg;
      return n >= count;
    });
  }

  std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)> hook;

 private:
  static inline Recorder* current_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Message> log_;
};

// A thread that creates a Framix window for `source` with the recorder's
// procedure, places it on the desktop like the display driver does, and
// dispatches its messages until WM_QUIT.
class WindowThread {
 public:
  WindowThread(const FramixMode& source, const char* title, LONG x = 40, LONG y = 40) {
    thread_ = std::thread([this, source, title, x, y] {
      const HAB hab = WinInitialize(0);
      const HMQ hmq = WinCreateMsgQueue(hab, 0);
      ULONG flags = 0x183B;
      HWND client = 0, frame = 0;
      const BOOL made =
          Framix_CreateWindow(HWND_DESKTOP, 0, &flags, title, 0, 0, &source, Recorder::Proc, &client, &frame);
      if (made) {
        RECTL rect{0, 0, static_cast<LONG>(source.width), static_cast<LONG>(source.height)};
        WinCalcFrameRect(frame, &rect, TRUE);
        WinSetWindowPos(frame, HWND_TOP, x, y, rect.xRight - rect.xLeft, rect.yTop - rect.yBottom,
                        SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        client_ = client;
        frame_ = frame;
        ready_ = true;
      }
      ready_changed_.notify_all();
      if (made) {
        QMSG qmsg;
        while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);
        WinDestroyWindow(frame);
      }
      WinDestroyMsgQueue(hmq);
      WinTerminate(hab);
    });
    std::unique_lock<std::mutex> lock(mutex_);
    ready_changed_.wait(lock, [this] { return ready_; });
  }

  ~WindowThread() { Stop(); }
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  // Ends the message loop (if it still runs) and waits for the thread.
  void Stop() {
    if (!thread_.joinable()) return;
    if (frame_ != 0) WinPostMsg(frame_, WM_QUIT, nullptr, nullptr);
    thread_.join();
  }

  // Waits for the thread to leave its loop by itself.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  HWND client() const { return client_; }
  HWND frame() const { return frame_; }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_changed_;
  bool ready_ = false;
  HWND client_ = 0;
  HWND frame_ = 0;
};

}  // namespace pm_test
