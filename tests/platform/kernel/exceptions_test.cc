// Exception handler registration: faults reach the faulting thread's handlers,
// newest first, with the fault's details, and the run time's signal table stays
// separate from the dispatcher.

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/kernel/os2kernel.h"

namespace {

// A page that faults on any access until a handler opens it. A failed mmap gives MAP_FAILED and
// not null, and SetUp checks for that before the page is used.
struct Page {
  Page() { memory = static_cast<int*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)); }
  ~Page() { munmap(memory, 4096); }
  int* memory;
};

// What the handlers saw; each test starts from a clean slate. Handlers run in
// a signal handler, so they record into fixed storage without allocating.
int calls[8];
// Also the next free place in calls. Record stops at 8 entries, so a fault that keeps coming back
// cannot write past the array.
int call_count = 0;
EXCEPTIONREPORTRECORD last_report;
// The test's page, kept global because handlers have a fixed signature and get no pointer to the
// fixture.
int* forbidden = nullptr;

// Answers that the search goes on, so a handler that only watches can return this result as it is.
ULONG Record(int id, EXCEPTIONREPORTRECORD* report) {
  if (call_count < 8) calls[call_count++] = id;
  last_report = *report;
  return XCPT_CONTINUE_SEARCH;
}

std::vector<int> Calls() { return std::vector<int>(calls, calls + call_count); }

// Makes the page writable, so the faulting store can run again and succeed.
ULONG Repair(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD*, PCONTEXTRECORD, PVOID) {
  Record(1, report);
  // Other exceptions are passed on, since opening the page would not remove their cause.
  if (report->ExceptionNum != XCPT_ACCESS_VIOLATION) return XCPT_CONTINUE_SEARCH;
  // Must come before execution continues: the same store runs again and would fault again on a
  // closed page, without end.
  mprotect(forbidden, 4096, PROT_READ | PROT_WRITE);
  return XCPT_CONTINUE_EXECUTION;
}

ULONG Observe(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD*, PCONTEXTRECORD, PVOID) {
  return Record(2, report);
}

// Steps over the two-byte `idiv %ecx` that faulted.
ULONG SkipDivide(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD*, PCONTEXTRECORD context, PVOID) {
  Record(3, report);
  // The thread resumes from this saved state, so moving the instruction pointer here moves the
  // thread. Left alone, it would run the same division again. The register name ties this to
  // x86-64.
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP] += 2;
  return XCPT_CONTINUE_EXECUTION;
}

// The volatile access keeps the compiler from dropping the store or merging it with others, so the
// fault really happens at this place.
void Store(int* where, int value) { *static_cast<volatile int*>(where) = value; }

class Exceptions : public testing::Test {
 protected:
  void SetUp() override {
    call_count = 0;
    last_report = {};
    ASSERT_NE(page.memory, MAP_FAILED);
    forbidden = page.memory;
  }
  void TearDown() override {
    // Newest first, the reverse of registration, and before the members that hold the records are
    // destroyed.
    for (auto it = registered.rbegin(); it != registered.rend(); ++it) DosUnsetExceptionHandler(*it);
  }
  // The records live in the fixture: a registration must outlive the test body,
  // since TearDown unlinks whatever is left.
  EXCEPTIONREGISTRATIONRECORD* Register(ERR handler) {
    // The chain holds pointers to these records. A deque leaves existing elements where they are
    // when one is added at the end, while a vector could move them.
    EXCEPTIONREGISTRATIONRECORD* record =
        &records.emplace_back(EXCEPTIONREGISTRATIONRECORD{nullptr, handler});
    EXPECT_EQ(DosSetExceptionHandler(record), NO_ERROR);
    registered.push_back(record);
    return record;
  }
  Page page;
  std::deque<EXCEPTIONREGISTRATIONRECORD> records;
  std::vector<EXCEPTIONREGISTRATIONRECORD*> registered;
};

TEST_F(Exceptions, FaultIsReportedAndExecutionContinuesAfterRepair) {
  Register(Repair);
  Store(forbidden, 1234);
  EXPECT_EQ(forbidden[0], 1234);
  // One call only: once the page is open, the repeated store goes through.
  ASSERT_EQ(Calls(), std::vector<int>{1});
  EXPECT_EQ(last_report.ExceptionNum, XCPT_ACCESS_VIOLATION);
  EXPECT_EQ(last_report.fHandlerFlags, 0u);
  // Checked before the two values are read: first the kind of access, then the address that was
  // touched.
  ASSERT_EQ(last_report.cParameters, 2u);
  EXPECT_EQ(last_report.ExceptionInfo[0], 2u) << "a store is a write access";
  EXPECT_EQ(last_report.ExceptionInfo[1], reinterpret_cast<std::uintptr_t>(forbidden));
}

TEST_F(Exceptions, NewestHandlerRunsFirstAndTheSearchGoesOn) {
  Register(Repair);
  EXCEPTIONREGISTRATIONRECORD* observe = Register(Observe);
  TIB* tib = nullptr;
  ASSERT_EQ(DosGetInfoBlocks(&tib, nullptr), NO_ERROR);
  // The thread's chain begins at the newest record, which is where the search starts.
  EXPECT_EQ(tib->tib_pexchain, observe);
  Store(forbidden, 5);
  // Observe has id 2 and lets the search go on. Repair, id 1, then ends it by continuing
  // execution.
  EXPECT_EQ(Calls(), (std::vector<int>{2, 1}));
}

TEST_F(Exceptions, IntegerDivideByZeroCarriesItsNumberAndTheMachineState) {
  Register(SkipDivide);
  // Neither 99 nor a possible result of the division, so the -1 checked below proves that the code
  // after idivl ran.
  int quotient = 99;
  // Divides 7 by 0, with cltd extending eax into edx as idivl needs it. The divisor has to stay in
  // a register, because SkipDivide counts on an instruction of two bytes.
  asm volatile(
      "xorl %%ecx, %%ecx\n\t"
      "movl $7, %%eax\n\t"
      "cltd\n\t"
      "idivl %%ecx\n\t"
      "movl $-1, %0"
      : "=r"(quotient)::"eax", "ecx", "edx");
  EXPECT_EQ(quotient, -1) << "execution resumed after the skipped instruction";
  ASSERT_EQ(Calls(), std::vector<int>{3});
  EXPECT_EQ(last_report.ExceptionNum, XCPT_INTEGER_DIVIDE_BY_ZERO);
}

TEST_F(Exceptions, FaultGoesOnlyToTheFaultingThreadsHandlers) {
  Register(Observe);
  std::thread other([] {
    // This record lives on the thread's stack, so it is unset before the function returns and does
    // not go through Register, whose records TearDown unsets on the main thread.
    EXCEPTIONREGISTRATIONRECORD repair = {nullptr, Repair};
    ASSERT_EQ(DosSetExceptionHandler(&repair), NO_ERROR);
    Store(forbidden, 77);
    DosUnsetExceptionHandler(&repair);
  });
  other.join();
  EXPECT_EQ(forbidden[0], 77);
  EXPECT_EQ(Calls(), std::vector<int>{1})
      << "the main thread's handler must not see the other thread's fault";
}

TEST_F(Exceptions, UnsetRemovesOnlyRegisteredRecords) {
  // Both records, and the stranger below, name the same handler. A registration is known by the
  // address of its record, so the stranger is refused although its handler is in use.
  EXCEPTIONREGISTRATIONRECORD* a = Register(Observe);
  EXCEPTIONREGISTRATIONRECORD* b = Register(Observe);
  EXCEPTIONREGISTRATIONRECORD stranger = {nullptr, Observe};
  EXPECT_EQ(DosUnsetExceptionHandler(&stranger), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosUnsetExceptionHandler(nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosSetExceptionHandler(nullptr), ERROR_INVALID_PARAMETER);
  // Taking out the older record keeps the newer one linked to what came before.
  ASSERT_EQ(DosUnsetExceptionHandler(a), NO_ERROR);
  // The first entry is a. It is taken out so that TearDown does not unset it a second time.
  registered.erase(registered.begin());
  TIB* tib = nullptr;
  ASSERT_EQ(DosGetInfoBlocks(&tib, nullptr), NO_ERROR);
  EXPECT_EQ(tib->tib_pexchain, b);
  // a was the oldest record, so nothing is left behind b.
  EXPECT_EQ(b->prev_structure, nullptr);
}

// The flag is tested first because sa_handler and sa_sigaction may share storage, and sa_handler
// means nothing when SA_SIGINFO is set.
bool IsDefault(const struct sigaction& a) { return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_DFL; }

void RuntimeHandler(int) {}

TEST_F(Exceptions, RunTimeTableIsSeparateFromTheDispatcher) {
  // With a handler registered, the dispatcher takes the fault signals. The entry it puts in the
  // process's table is kept in process and put back after the direct installation further down.
  Register(Observe);

  struct sigaction process = {}, runtime = {};
  ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &process), 0);
  ASSERT_FALSE(IsDefault(process)) << "the dispatcher holds the fault signal";
  ASSERT_EQ(crt::sigaction(SIGSEGV, nullptr, &runtime), 0);
  EXPECT_TRUE(IsDefault(runtime)) << "the run time must not mistake the dispatcher for a client's handler";

  struct sigaction handler = {};
  handler.sa_handler = RuntimeHandler;
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(crt::sigaction(SIGSEGV, &handler, nullptr), 0);
  ASSERT_EQ(crt::sigaction(SIGSEGV, nullptr, &runtime), 0);
  EXPECT_EQ(runtime.sa_handler, RuntimeHandler);
  struct sigaction after = {};
  ::sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, process.sa_sigaction) << "the dispatcher stays in the process's table";

  // A client that installs its own handler directly is seen as it is.
  struct sigaction client = {};
  client.sa_handler = RuntimeHandler;
  sigemptyset(&client.sa_mask);
  ::sigaction(SIGSEGV, &client, nullptr);
  ASSERT_EQ(crt::sigaction(SIGSEGV, nullptr, &runtime), 0);
  EXPECT_EQ(runtime.sa_handler, RuntimeHandler);
  ::sigaction(SIGSEGV, &process, nullptr);

  // Puts the run time's own entry back to the default, so that later tests in the process do not
  // find RuntimeHandler there.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  crt::sigaction(SIGSEGV, &dfl, nullptr);
}

TEST_F(Exceptions, LastUnsetHandsTheSlotsBack) {
  // Registered directly and not through Register, because the test itself has to unset the last
  // record and look at the table afterwards.
  EXCEPTIONREGISTRATIONRECORD observe = {nullptr, Observe};
  struct sigaction before = {};
  ::sigaction(SIGFPE, nullptr, &before);
  // Holds only if no handler is left from an earlier test, which TearDown sees to.
  ASSERT_TRUE(IsDefault(before));
  ASSERT_EQ(DosSetExceptionHandler(&observe), NO_ERROR);
  struct sigaction during = {};
  ::sigaction(SIGFPE, nullptr, &during);
  EXPECT_FALSE(IsDefault(during));
  ASSERT_EQ(DosUnsetExceptionHandler(&observe), NO_ERROR);
  struct sigaction after = {};
  ::sigaction(SIGFPE, nullptr, &after);
  EXPECT_TRUE(IsDefault(after));
}

TEST(RunTimeSignals, OtherSignalsGoStraightToTheProcessTable) {
  struct sigaction handler = {}, old = {}, seen = {};
  handler.sa_handler = RuntimeHandler;
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(crt::sigaction(SIGUSR2, &handler, &old), 0);
  ::sigaction(SIGUSR2, nullptr, &seen);
  EXPECT_EQ(seen.sa_handler, RuntimeHandler);
  // Puts back what was there before, since this entry belongs to the whole process.
  crt::sigaction(SIGUSR2, &old, nullptr);
}

}  // namespace
