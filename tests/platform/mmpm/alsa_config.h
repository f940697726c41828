// Test helper: a private ALSA configuration (ALSA_CONFIG_PATH) whose PCMs are
// the `file` plugin writing raw bytes over an inline null slave, so that
// libasound plays without a sound card and the bytes can be compared.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/platform/mmpm/mixer.h"
#include "tests/support/capture.h"

namespace mmpm_test {

// A private ALSA configuration in a temporary folder; its PCMs write raw
// bytes to default.raw and other.raw there, and there is no "default" PCM at
// all unless asked for.
class AlsaConfig {
 public:
  explicit AlsaConfig(bool with_default) {
    char folder[] = "/tmp/zan-mmpm-alsa-XXXXXX";
    if (!mkdtemp(folder)) ADD_FAILURE() << "cannot make a temporary folder";
    folder_ = folder;
    const std::string path = folder_ + "/asound.conf";
    std::ofstream conf(path);
    if (with_default) conf << Pcm("!default", "default.raw");
    conf << Pcm("other", "other.raw");
    conf.close();
    env_ = std::make_unique<ScopedEnv>("ALSA_CONFIG_PATH", path.c_str());
  }
  ~AlsaConfig() {
    env_.reset();
    for (const char* name : {"asound.conf", "default.raw", "other.raw"})
      unlink((folder_ + "/" + name).c_str());
    rmdir(folder_.c_str());
  }
  std::string Written(const char* name) const { return zan_test::ReadFile(folder_ + "/" + name); }
  bool Exists(const char* name) const { return access((folder_ + "/" + name).c_str(), F_OK) == 0; }

 private:
  std::string Pcm(const char* name, const char* file) const {
    return std::string("pcm.") + name + " { type file slave.pcm { type null } file \"" + folder_ + "/" +
           file + "\" format \"raw\" }\n";
  }
  std::string folder_;
  std::unique_ptr<ScopedEnv> env_;
};

}  // namespace mmpm_test
