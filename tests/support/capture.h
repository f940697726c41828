// Test helpers: capture what a piece of code writes to a file descriptor, and run
// a program to see its output and exit status.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace zan_test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string TempPath(const char* stem) {
  std::string path = std::string(P_tmpdir) + "/" + stem + "XXXXXX";
  int fd = mkstemp(path.data());
  if (fd >= 0) close(fd);
  return path;
}

// Everything `body` writes to `fd` (1 or 2) while it runs.
inline std::string CaptureFd(int fd, const std::function<void()>& body) {
  std::fflush(nullptr);
  const std::string path = TempPath("zan-capture-");
  int file = open(path.c_str(), O_WRONLY | O_TRUNC);
  int saved = dup(fd);
  dup2(file, fd);
  close(file);
  body();
  std::fflush(nullptr);
  dup2(saved, fd);
  close(saved);
  std::string text = ReadFile(path);
  unlink(path.c_str());
  return text;
}

struct RunResult {
  int status = -1;  // as waitpid reports it
  std::string out;
  std::string err;
  bool exited() const { return WIFEXITED(status); }
  int exit_code() const { return WEXITSTATUS(status); }
  bool signalled() const { return WIFSIGNALED(status); }
  int signal() const { return WTERMSIG(status); }
};

// Runs a program with extra environment entries ("NAME=value") and the given
// arguments, in the working directory `cwd` (empty: this process's), and waits
// for it.
inline RunResult Run(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env = {}, const std::string& cwd = {}) {
  RunResult result;
  const std::string out_path = TempPath("zan-out-"), err_path = TempPath("zan-err-");

  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    waitpid(pid, &result.status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return result;
}

}  // namespace zan_test
