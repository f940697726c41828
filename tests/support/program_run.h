// Runs a demonstration program whole on the virtual display, driven by an
// input script, and reads back the frames it captured.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "zan/rwops.h"
#include "zan/video.h"

namespace zan_test {

// A directory of the test's own, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string path = std::string(P_tmpdir) + "/zan-run-XXXXXX";
    if (mkdtemp(path.data()) != nullptr) path_ = path;
  }
  ~TempDir() {
    if (!path_.empty()) Run("/bin/rm", {"-rf", path_});
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Runs `program` with `args` in `dir` on a virtual desktop, playing `script`
// (the virtual display's input-script syntax) into its window.
inline RunResult RunOnVirtualDisplay(const std::string& program, const std::vector<std::string>& args,
                                     const TempDir& dir, const std::string& script,
                                     const std::string& desktop = "1024x768x32") {
  const std::string script_path = dir.File("input.script");
  WriteFile(script_path, script);
  return Run(
      program, args,
      {"FRAMIX_BACKEND=virtual", "FRAMIX_VIRTUAL_DESKTOP=" + desktop, "FRAMIX_VIRTUAL_SCRIPT=" + script_path},
      dir.path());
}

// A BMP file's pixels as 0x00RRGGBB from the top left; empty when it cannot be
// read.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
  std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

inline Picture ReadPicture(const std::string& path) {
  Picture picture;
  ZAN_Surface* loaded = ZAN_LoadBMP_RW(ZAN_RWFromFile(path.c_str(), "rb"), 1);
  if (loaded == nullptr) return picture;
  ZAN_PixelFormat* format = loaded->format;
  picture.width = loaded->width;
  picture.height = loaded->height;
  for (int y = 0; y < loaded->height; ++y) {
    for (int x = 0; x < loaded->width; ++x) {
      const Uint8* p =
          static_cast<const Uint8*>(loaded->pixels) + y * loaded->pitch + x * format->bytes_per_pixel;
      Uint32 value = 0;
      for (int i = format->bytes_per_pixel - 1; i >= 0; --i) value = value << 8 | p[i];
      Uint8 r, g, b;
      ZAN_GetRGB(value, format, &r, &g, &b);
      picture.rgb.push_back(std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b);
    }
  }
  ZAN_FreeSurface(loaded);
  return picture;
}

}  // namespace zan_test
