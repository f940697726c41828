// Test helpers for the X11 back end: an Xvfb server of the test's own, the
// command-line tools run against it, and screenshots of a window.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/capture.h"

extern char** environ;

namespace zan_test {

inline std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// An Xvfb server on a display number it picks itself, stopped with the object.
class Xvfb {
 public:
  // Empty when it could not be started; why() says why.
  // extra: more arguments for the server.
  bool Start(const std::vector<std::string>& extra = {}) {
    const std::string program = FindProgram("Xvfb");
    if (program.empty()) {
      why_ = "Xvfb is not installed";
      return false;
    }
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {program,       "-displayfd", fd,    "-screen", "0",
                                     "1024x768x24", "-nolisten",  "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = -1;
      why_ = "Xvfb could not be started";
      return false;
    }
    std::string number;
    for (;;) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) break;
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      why_ = "Xvfb did not report its display";
      return false;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  const std::string& display() const { return display_; }
  const std::string& why() const { return why_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string why_;
};

// Runs a tool against the test's display; its standard output.
inline std::string Tool(const char* name, const std::vector<std::string>& args) {
  const std::string program = FindProgram(name);
  EXPECT_FALSE(program.empty()) << name << " is not installed";
  if (program.empty()) return {};
  const zan_test::RunResult r = zan_test::Run(program, args);
  EXPECT_TRUE(r.exited() && r.exit_code() == 0) << name << ": " << r.err;
  return r.out;
}

// A window's pixels as 0xRRGGBB, read with ImageMagick's import.
inline std::vector<std::uint32_t> WindowScreenshot(const std::string& id, long w, long h) {
  const std::string path = zan_test::TempPath("framix-x11-shot-") + ".rgb";
  Tool("import", {"-window", id, "-depth", "8", "rgb:" + path});
  const std::string bytes = zan_test::ReadFile(path);
  std::remove(path.c_str());
  std::vector<std::uint32_t> rgb;
  if (bytes.size() != std::size_t(w) * h * 3) {
    ADD_FAILURE() << "screenshot of " << bytes.size() << " bytes";
    return rgb;
  }
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    rgb.push_back((std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                  (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]));
  }
  return rgb;
}

}  // namespace zan_test
