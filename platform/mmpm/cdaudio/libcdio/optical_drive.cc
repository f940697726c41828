// Linux optical drives through libcdio's device and audio calls; the drive
// itself plays (its audio output or digital path), so this only passes the
// commands on. libcdio counts sectors from the program area (LSN) and its
// MSF records are BCD: both stay in here.
// cdio.h first: the others rely on its types.
#include <cdio/cdio.h>

#include <cdio/audio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/mmpm/cdaudio/cdaudio.h"

namespace mmpm::cdaudio {
namespace {

class OpticalDrive final : public CdDrive {
 public:
  OpticalDrive(std::string path, CdIo_t* cdio) : path_(std::move(path)), cdio_(cdio) {}
  ~OpticalDrive() override {
    if (cdio_) cdio_destroy(cdio_);
  }

  bool ReadToc(std::vector<CdTrackInfo>* tracks) override {
    if (!Ready()) return false;
    const track_t first = cdio_get_first_track_num(cdio_);
    const track_t count = cdio_get_num_tracks(cdio_);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) return false;
    tracks->clear();
    for (track_t i = 0; i < count; ++i) {
      const auto track = static_cast<track_t>(first + i);
      const lsn_t start = cdio_get_track_lsn(cdio_, track);
      // The next track's start, or the lead-out's after the last.
      const lsn_t end =
          cdio_get_track_lsn(cdio_, i + 1 < count ? static_cast<track_t>(track + 1)
                                                  : static_cast<track_t>(CDIO_CDROM_LEADOUT_TRACK));
      if (start == CDIO_INVALID_LSN || end == CDIO_INVALID_LSN || end <= start) return false;
      tracks->push_back(CdTrackInfo{track, cdio_get_track_format(cdio_, track) == TRACK_FORMAT_AUDIO,
                                    start + CDIO_PREGAP_SECTORS, end + CDIO_PREGAP_SECTORS});
    }
    return true;
  }

  CdMode Mode() override {
    if (!Ready()) return CdMode::kNotReady;
    const track_t count = cdio_get_num_tracks(cdio_);
    if (count == CDIO_INVALID_TRACK || count == 0) return CdMode::kNotReady;
    cdio_subchannel_t sub{};
    if (cdio_audio_read_subchannel(cdio_, &sub) != DRIVER_OP_SUCCESS) return CdMode::kStopped;
    switch (sub.audio_status) {
      case CDIO_MMC_READ_SUB_ST_PLAY:
        return CdMode::kPlaying;
      case CDIO_MMC_READ_SUB_ST_PAUSED:
        return CdMode::kPaused;
      default:
        return CdMode::kStopped;
    }
  }

  std::int32_t Position() override {
    cdio_subchannel_t sub{};
    if (!Ready() || cdio_audio_read_subchannel(cdio_, &sub) != DRIVER_OP_SUCCESS) return 0;
    return cdio_msf_to_lba(&sub.abs_addr);
  }

  bool Play(std::int32_t from, std::int32_t to) override {
    if (!Ready()) return false;
    msf_t start, end;
    cdio_lba_to_msf(from, &start);
    cdio_lba_to_msf(to, &end);
    return cdio_audio_play_msf(cdio_, &start, &end) == DRIVER_OP_SUCCESS;
  }
  bool Pause() override { return Ready() && cdio_audio_pause(cdio_) == DRIVER_OP_SUCCESS; }
  bool Resume() override { return Ready() && cdio_audio_resume(cdio_) == DRIVER_OP_SUCCESS; }
  bool Stop() override { return Ready() && cdio_audio_stop(cdio_) == DRIVER_OP_SUCCESS; }

  bool Eject() override {
    if (!cdio_) return true;
    // libcdio frees the handle with the eject; the drive then has no disc
    // for us until the list is read again.
    return cdio_eject_media(&cdio_) == DRIVER_OP_SUCCESS;
  }

 private:
  // A disc changed behind libcdio's back leaves its table stale: open again.
  bool Ready() {
    if (!cdio_) return false;
    if (cdio_get_media_changed(cdio_) == 1) {
      cdio_destroy(cdio_);
      cdio_ = cdio_open(path_.c_str(), DRIVER_DEVICE);
    }
    return cdio_ != nullptr;
  }

  std::string path_;
  CdIo_t* cdio_;
};

// Optical drive names under /dev: sr and a number.
bool IsSrName(const char* name) {
  if (std::strncmp(name, "sr", 2) != 0 || name[2] == '\0') return false;
  for (const char* c = name + 2; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> OpticalDrivePaths() {
  if (const char* list = std::getenv("MMPM_CDROM_DEVICES")) return SplitList(list);
  std::vector<std::string> names;
  if (DIR* dev = opendir("/dev")) {
    while (const dirent* entry = readdir(dev)) {
      if (IsSrName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    closedir(dev);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (std::string& name : names) name = "/dev/" + name;
  return names;
}

std::unique_ptr<CdDrive> OpenOpticalDrive(const std::string& path) {
  // libcdio explains every failed probe on standard error (a drive without a
  // disc is one); our one line below says what matters.
  static std::once_flag quiet;
  std::call_once(quiet, [] { cdio_loglevel_default = CDIO_LOG_ASSERT; });
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "mmpm: CD drive %s: %s; the drive has no disc\n", path.c_str(),
                 std::strerror(errno));
    return EmptyDrive();
  }
  if (!S_ISBLK(st.st_mode)) {
    std::fprintf(stderr, "mmpm: CD drive %s: not a block device; the drive has no disc\n", path.c_str());
    return EmptyDrive();
  }
  CdIo_t* cdio = cdio_open(path.c_str(), DRIVER_DEVICE);
  if (!cdio) {
    std::fprintf(stderr, "mmpm: CD drive %s: libcdio cannot open it as a drive; the drive has no disc\n",
                 path.c_str());
    return EmptyDrive();
  }
  return std::make_unique<OpticalDrive>(path, cdio);
}

}  // namespace mmpm::cdaudio
