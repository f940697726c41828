// Scriptable CD drives behind the multimedia stand-in's drive table, for
// tests of the CD audio commands and of their clients. A test sets a drive's
// disc, mode, position and refusals, sends commands through mciSendCommand (or
// the library's CD-ROM calls) and reads back the drive calls they made.
//
//   mmpm::testing::FakeCdDrives drives(20);       // CDAUDIO01 .. CDAUDIO20
//   drives[0].SetDisc(mmpm::testing::EvenDisc(120, 4500));
//   drives[1].refuse_play = true;
//   ... drives[0].Calls() ...
//
// While a FakeCdDrives lives, the CD audio devices are its drives (devices
// opened before keep theirs); it puts the machine's drives back when it goes.
// Each drive keeps its state across opens and closes of its device, like a
// drive of a machine: what one device did, the next one sees.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/mmpm/cddrive.h"

namespace mmpm::testing {

// `count` tracks of `frames` each, the first at frame 150 (after the lead-in),
// numbered from 1; the tracks whose index (from 0) is in `data` are data
// tracks.
inline std::vector<CdTrackInfo> EvenDisc(int count, std::int32_t frames, std::vector<int> data = {}) {
  std::vector<CdTrackInfo> tracks;
  std::int32_t at = 150;
  for (int i = 0; i < count; ++i) {
    CdTrackInfo track;
    track.number = i + 1;
    track.start = at;
    track.end = at + frames;
    for (int d : data) track.audio = track.audio && d != i;
    tracks.push_back(track);
    at = track.end;
  }
  return tracks;
}

// One call a drive received. `from` and `to` are Play's range; 0 for the
// other calls.
struct CdCall {
  enum Kind { kReadToc, kMode, kPosition, kPlay, kPause, kResume, kStop, kEject } kind;
  std::int32_t from = 0;
  std::int32_t to = 0;

  bool operator==(const CdCall& other) const {
    return kind == other.kind && from == other.from && to == other.to;
  }
};

inline const char* CdCallName(CdCall::Kind kind) {
  static const char* const names[] = {"ReadToc", "Mode",   "Position", "Play",
                                      "Pause",   "Resume", "Stop",     "Eject"};
  return names[kind];
}

// For readable failures: "Play(4575, 9000)".
inline std::string ToString(const CdCall& call) {
  std::string text = CdCallName(call.kind);
  if (call.kind == CdCall::kPlay)
    text += "(" + std::to_string(call.from) + ", " + std::to_string(call.to) + ")";
  return text;
}

// gtest prints calls with this.
inline void PrintTo(const CdCall& call, std::ostream* out) { *out << ToString(call); }

// The script and record of one drive. Without a disc it reports kNotReady and
// refuses everything but Eject. With one, Play, Pause, Resume and Stop move the
// mode as a drive would (Pause only from playing, Resume only from paused) and
// Play sets the position to the range's start; a test moves the position on
// and ends a play with SetPosition and SetMode. A refusal makes the call
// answer false and change nothing.
class FakeCdDrive {
 public:
  struct Script {
    bool disc = false;
    std::vector<CdTrackInfo> tracks;
    CdMode mode = CdMode::kNotReady;
    std::int32_t position = 0;
    bool refuse_open = false;  // the table's opener gives no drive
    bool refuse_toc = false;   // ReadToc answers false although there is a disc
    bool refuse_play = false;
    bool refuse_pause = false;
    bool refuse_resume = false;
    bool refuse_stop = false;
    bool refuse_eject = false;
    std::vector<CdCall> calls;
    int opens = 0;  // how many times the table opened this drive
  };

  FakeCdDrive() : state_(std::make_shared<State>()) {}

  // A disc in the drive, stopped at its first track.
  void SetDisc(std::vector<CdTrackInfo> tracks) {
    std::lock_guard hold(state_->lock);
    Script& s = state_->script;
    s.disc = true;
    s.mode = CdMode::kStopped;
    s.position = tracks.empty() ? 0 : tracks.front().start;
    s.tracks = std::move(tracks);
  }
  // No disc (an open tray).
  void RemoveDisc() {
    std::lock_guard hold(state_->lock);
    state_->script.disc = false;
    state_->script.mode = CdMode::kNotReady;
  }
  void SetMode(CdMode mode) {
    Edit([&](Script& s) { s.mode = mode; });
  }
  void SetPosition(std::int32_t frame) {
    Edit([&](Script& s) { s.position = frame; });
  }

  // Changes the script under the drive's lock: drives.Edit([](auto& s) {...}).
  template <typename F>
  void Edit(F change) {
    std::lock_guard hold(state_->lock);
    change(state_->script);
  }
  Script Get() const {
    std::lock_guard hold(state_->lock);
    return state_->script;
  }

  // Shorthands for the refusals most tests script.
  void Refuse(bool FakeCdDrive::Script::*which, bool refuse = true) {
    Edit([&](Script& s) { s.*which = refuse; });
  }

  std::vector<CdCall> Calls() const { return Get().calls; }
  // The calls other than the queries (ReadToc, Mode, Position), which the
  // stand-in makes as often as it needs.
  std::vector<CdCall> Actions() const {
    std::vector<CdCall> actions;
    for (const CdCall& call : Calls()) {
      if (call.kind >= CdCall::kPlay) actions.push_back(call);
    }
    return actions;
  }
  void ClearCalls() {
    Edit([](Script& s) { s.calls.clear(); });
  }

  // The table entry for this drive, named `name`.
  CdDriveSlot Slot(std::string name) const {
    auto state = state_;
    return CdDriveSlot{std::move(name), [state]() -> std::unique_ptr<CdDrive> {
                         std::lock_guard hold(state->lock);
                         ++state->script.opens;
                         if (state->script.refuse_open) return nullptr;
                         return std::make_unique<Drive>(state);
                       }};
  }

 private:
  struct State {
    mutable std::mutex lock;
    Script script;
  };

  class Drive : public CdDrive {
   public:
    explicit Drive(std::shared_ptr<State> state) : state_(std::move(state)) {}

    bool ReadToc(std::vector<CdTrackInfo>* tracks) override {
      return Call({CdCall::kReadToc}, [&](Script& s) {
        if (!s.disc || s.refuse_toc) return false;
        *tracks = s.tracks;
        return true;
      });
    }
    CdMode Mode() override {
      std::lock_guard hold(state_->lock);
      state_->script.calls.push_back({CdCall::kMode});
      return state_->script.disc ? state_->script.mode : CdMode::kNotReady;
    }
    std::int32_t Position() override {
      std::lock_guard hold(state_->lock);
      state_->script.calls.push_back({CdCall::kPosition});
      return state_->script.position;
    }
    bool Play(std::int32_t from, std::int32_t to) override {
      return Call({CdCall::kPlay, from, to}, [&](Script& s) {
        if (!s.disc || s.refuse_play) return false;
        s.mode = CdMode::kPlaying;
        s.position = from;
        return true;
      });
    }
    bool Pause() override {
      return Call({CdCall::kPause}, [](Script& s) {
        if (!s.disc || s.refuse_pause) return false;
        if (s.mode == CdMode::kPlaying) s.mode = CdMode::kPaused;
        return true;
      });
    }
    bool Resume() override {
      return Call({CdCall::kResume}, [](Script& s) {
        if (!s.disc || s.refuse_resume) return false;
        if (s.mode == CdMode::kPaused) s.mode = CdMode::kPlaying;
        return true;
      });
    }
    bool Stop() override {
      return Call({CdCall::kStop}, [](Script& s) {
        if (!s.disc || s.refuse_stop) return false;
        s.mode = CdMode::kStopped;
        return true;
      });
    }
    bool Eject() override {
      return Call({CdCall::kEject}, [](Script& s) {
        if (s.refuse_eject) return false;
        s.disc = false;
        s.mode = CdMode::kNotReady;
        return true;
      });
    }

   private:
    template <typename F>
    bool Call(CdCall call, F act) {
      std::lock_guard hold(state_->lock);
      state_->script.calls.push_back(call);
      return act(state_->script);
    }

    std::shared_ptr<State> state_;
  };

  std::shared_ptr<State> state_;
};

// `count` fake drives as the CD audio devices, named as the machine's are
// ("CDAUDIO01", "CDAUDIO02", ...), each with no disc until a test gives it one.
class FakeCdDrives {
 public:
  explicit FakeCdDrives(int count) : drives_(static_cast<std::size_t>(count)) {
    std::vector<CdDriveSlot> slots;
    for (int i = 0; i < count; ++i) slots.push_back(drives_[i].Slot(Name(i)));
    SetCdDrivesForTesting(std::move(slots));
  }
  ~FakeCdDrives() { SetCdDrivesForTesting(std::nullopt); }
  FakeCdDrives(const FakeCdDrives&) = delete;
  FakeCdDrives& operator=(const FakeCdDrives&) = delete;

  FakeCdDrive& operator[](int i) { return drives_[static_cast<std::size_t>(i)]; }
  int size() const { return static_cast<int>(drives_.size()); }

  static std::string Name(int i) {
    char name[24];
    std::snprintf(name, sizeof name, "CDAUDIO%02d", i + 1);
    return name;
  }

 private:
  std::vector<FakeCdDrive> drives_;
};

}  // namespace mmpm::testing
