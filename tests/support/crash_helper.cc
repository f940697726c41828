// Starts the library, then dies the way its first argument says, so a test can
// check what the parent process sees: the lines on the standard streams and the
// exit status.

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/init.h"
#include "core/subsystems.h"
#include "zan/zan.h"

namespace {

// A real fault, not a raise(): a store into a page that allows no access.
[[noreturn]] void WriteToForbiddenPage() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) _exit(90);
  *static_cast<volatile int*>(page) = 1;
  _exit(91);
}

// A real integer division by zero, out of the compiler's sight.
[[noreturn]] void DivideByZero() {
#if defined(__x86_64__)
  asm volatile("xorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\tcltd\n\tidivl %%ecx" ::: "eax", "ecx", "edx");
#else
  raise(SIGFPE);
#endif
  _exit(92);
}

void ClientHandler(int) {
  const char line[] = "client handler\n";
  ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
  (void)ignored;
  _exit(7);
}

int FakeAudioInit(const char*) { return 0; }

void FakeAudioQuit() {
  std::fputs("fake audio closed\n", stdout);
  std::fflush(stdout);
}

int Start(Uint32 flags) {
  if (ZAN_Init(flags) < 0) {
    std::fprintf(stderr, "ZAN_Init failed: %s\n", ZAN_GetError());
    _exit(93);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* mode = argv[1];

  if (std::strcmp(mode, "unbuffered") == 0) {
    // Written to files, these would sit in buffers and be lost by _exit, unless
    // the library made the streams unbuffered when it was loaded.
    std::fputs("out without newline", stdout);
    std::fputs("err without newline", stderr);
    _exit(0);
  }
  if (std::strcmp(mode, "segv") == 0) {
    Start(0);
    WriteToForbiddenPage();
  }
  if (std::strcmp(mode, "fpe") == 0) {
    Start(0);
    DivideByZero();
  }
  if (std::strcmp(mode, "client-handler") == 0) {
    signal(SIGSEGV, ClientHandler);
    Start(0);
    WriteToForbiddenPage();
  }
  if (std::strcmp(mode, "noparachute") == 0) {
    Start(ZAN_INIT_NOPARACHUTE);
    WriteToForbiddenPage();
  }
  if (std::strcmp(mode, "after-quit") == 0) {
    Start(0);
    ZAN_Quit();
    WriteToForbiddenPage();
  }
  if (std::strcmp(mode, "audio-running") == 0) {
    ZAN_Subsystems().audio_init = FakeAudioInit;
    ZAN_Subsystems().audio_quit = FakeAudioQuit;
    Start(ZAN_INIT_AUDIO);
    WriteToForbiddenPage();
  }
  return 2;
}
