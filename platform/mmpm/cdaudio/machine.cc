// The machine's CD audio drives: first those MMPM_CDROM_DRIVES lists, each a
// CUE sheet or the word `empty`, separated by `:` (so a sheet whose path holds
// a `:` cannot be listed; a sheet named "empty" is listed as ./empty), then
// the optical drives when libcdio is built in.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/mmpm/cdaudio/cdaudio.h"

namespace mmpm::cdaudio {
namespace {

class NoDisc final : public CdDrive {
 public:
  bool ReadToc(std::vector<CdTrackInfo>*) override { return false; }
  CdMode Mode() override { return CdMode::kNotReady; }
  std::int32_t Position() override { return 0; }
  bool Play(std::int32_t, std::int32_t) override { return false; }
  bool Pause() override { return false; }
  bool Resume() override { return false; }
  bool Stop() override { return false; }
  bool Eject() override { return true; }  // the tray opens, empty as it was
};

std::string DriveName(std::size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "CDAUDIO%02zu", index + 1);
  return name;
}

}  // namespace

std::unique_ptr<CdDrive> EmptyDrive() { return std::make_unique<NoDisc>(); }

std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> entries;
  while (!list.empty()) {
    const auto colon = list.find(':');
    const std::string_view entry = list.substr(0, colon);
    if (!entry.empty()) entries.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return entries;
}

std::vector<CdDriveSlot> MachineDrives() {
  std::vector<CdDriveSlot> slots;
  auto add = [&](std::function<std::unique_ptr<CdDrive>()> open) {
    slots.push_back(CdDriveSlot{DriveName(slots.size()), std::move(open)});
  };
  if (const char* list = std::getenv("MMPM_CDROM_DRIVES")) {
    for (std::string& entry : SplitList(list)) {
      if (entry == "empty") {
        add(EmptyDrive);
      } else {
        add([sheet = std::move(entry)] { return OpenImageDrive(sheet); });
      }
    }
  }
#ifdef ZAN_HAVE_LIBCDIO
  for (std::string& path : OpticalDrivePaths()) {
    add([path = std::move(path)] { return OpenOpticalDrive(path); });
  }
#endif
  return slots;
}

}  // namespace mmpm::cdaudio
