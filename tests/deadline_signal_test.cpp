// The watchdog's timer on Linux takes SIGALRM, which any process of the same
// user can also queue, with any value and posing as a timer's. Such a signal
// is not the deadline: it neither ends the wait early nor reaches anything
// the value points at, and the deadline still comes at its time. Each case
// runs in a child process that ends with the status of what happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "platform/posix/deadline.h"
#include "platform/posix/main_loop.h"
#include "tests/named_rows.h"

namespace orvane::testing {
namespace {

using posix::MainLoop;

constexpr int onTime = 0;
constexpr int early = 1;
constexpr int never = 2;

// Queues SIGALRM to this process as if a timer had sent it, carrying `value`.
void queueForgedTimerSignal(void* value) {
  siginfo_t info{};
  info.si_signo = SIGALRM;
  info.si_code = SI_TIMER;
  info.si_value.sival_ptr = value;
  syscall(SYS_rt_sigqueueinfo, getpid(), SIGALRM, &info);
}

struct ForgedCase : Named {
  std::uintptr_t value;  // what the forged signal carries
};

class ForgedTimerSignal : public ::testing::TestWithParam<ForgedCase> {};

TEST_P(ForgedTimerSignal, IsNotTheDeadline) {
  const ForgedCase& row = GetParam();
  EXPECT_EXIT(
      {
        const auto due = MainLoop::Clock::now() + posix::durationOf(0.3);
        posix::callAtDeadline(0.3,
                              [due] { _exit(MainLoop::Clock::now() >= due ? onTime : early); });
        for (int sent = 0; sent < 20; ++sent) {
          queueForgedTimerSignal(reinterpret_cast<void*>(row.value));
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::seconds(5));
        _exit(never);
      },
      ::testing::ExitedWithCode(onTime), "");
}

INSTANTIATE_TEST_SUITE_P(Deadline, ForgedTimerSignal,
                         ::testing::Values(ForgedCase{{"NoValue"}, 0},
                                           ForgedCase{{"WildPointer"}, 0x1},
                                           ForgedCase{{"KernelAddress"}, ~std::uintptr_t{0xfff}}),
                         RowName());

}  // namespace
}  // namespace orvane::testing
