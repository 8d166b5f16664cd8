// The POSIX main loop's timed work and watched descriptors, and the
// watchdog's timer beside it. The loop never returns, so each case runs in
// a child process that ends with the status of what happened.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/posix/deadline.h"
#include "platform/posix/main_loop.h"
#include "tests/named_rows.h"

namespace orvane::testing {
namespace {

using posix::mainLoop;
using posix::MainLoop;

constexpr int happened = 0;
constexpr int didNotHappen = 1;

// A pipe whose read end polls readable once `filled`.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(ends), 0); }
  void fill() const { EXPECT_EQ(write(ends[1], "x", 1), 1); }
  int readEnd() const { return ends[0]; }
  int ends[2] = {-1, -1};
};

// Ends the child as a failure should the case's event never come.
void giveUpAfter(double seconds) {
  mainLoop().scheduleAfter(seconds, [] { _exit(didNotHappen); });
}

TEST(MainLoopWatch, ReadableDescriptorCallsReady) {
  EXPECT_EXIT(
      {
        Pipe channel;
        channel.fill();
        mainLoop().watch(
            [&] {
              return MainLoop::WatchState{channel.readEnd(), POLLIN};
            },
            [] { _exit(happened); });
        giveUpAfter(2);
        mainLoop().run();
      },
      ::testing::ExitedWithCode(happened), "");
}

TEST(MainLoopWatch, DueTimeCallsReadyWithoutEvents) {
  EXPECT_EXIT(
      {
        Pipe quiet;
        const auto due = MainLoop::Clock::now() + std::chrono::milliseconds(50);
        mainLoop().watch(
            [&] {
              return MainLoop::WatchState{quiet.readEnd(), POLLIN, due};
            },
            [due] { _exit(MainLoop::Clock::now() >= due ? happened : didNotHappen); });
        giveUpAfter(2);
        mainLoop().run();
      },
      ::testing::ExitedWithCode(happened), "");
}

TEST(MainLoopWatch, UnwatchInsideReadyStopsTheCalls) {
  EXPECT_EXIT(
      {
        Pipe channel;
        channel.fill();  // stays readable: only unwatching stops the calls
        int calls = 0;
        MainLoop::WatchId id = 0;
        id = mainLoop().watch(
            [&] {
              return MainLoop::WatchState{channel.readEnd(), POLLIN};
            },
            [&] {
              ++calls;
              mainLoop().unwatch(id);
            });
        mainLoop().scheduleAfter(0.1, [&] { _exit(calls == 1 ? happened : didNotHappen); });
        mainLoop().run();
      },
      ::testing::ExitedWithCode(happened), "");
}

TEST(MainLoopWatch, TimedWorkRunsBesideABusyDescriptor) {
  EXPECT_EXIT(
      {
        Pipe channel;
        channel.fill();  // ready at every wait
        mainLoop().watch([&] { return MainLoop::WatchState{channel.readEnd(), POLLIN}; }, [] {});
        mainLoop().scheduleAfter(0.05, [] { _exit(happened); });
        giveUpAfter(2);
        mainLoop().run();
      },
      ::testing::ExitedWithCode(happened), "");
}

TEST(MainLoopWatch, EventsAreAskedForBeforeEveryWait) {
  EXPECT_EXIT(
      {
        Pipe channel;
        channel.fill();
        // Readable all along, but wanted only once a timer has asked for it.
        bool wanted = false;
        mainLoop().watch(
            [&] {
              return MainLoop::WatchState{channel.readEnd(),
                                          static_cast<short>(wanted ? POLLIN : 0)};
            },
            [&] { _exit(wanted ? happened : didNotHappen); });
        mainLoop().scheduleAfter(0.05, [&] { wanted = true; });
        giveUpAfter(2);
        mainLoop().run();
      },
      ::testing::ExitedWithCode(happened), "");
}

struct DelayCase : Named {
  double seconds;
};

class MainLoopTimer : public ::testing::TestWithParam<DelayCase> {};

TEST_P(MainLoopTimer, WorkNeverRunsBeforeItsDelay) {
  const double delay = GetParam().seconds;
  EXPECT_EXIT(
      {
        const auto due = MainLoop::Clock::now() + posix::durationOf(delay);
        mainLoop().scheduleAfter(
            delay, [due] { _exit(MainLoop::Clock::now() >= due ? happened : didNotHappen); });
        giveUpAfter(delay + 2);
        mainLoop().run();
      },
      ::testing::ExitedWithCode(happened), "");
}

INSTANTIATE_TEST_SUITE_P(MainLoop, MainLoopTimer,
                         ::testing::Values(DelayCase{{"Microsecond"}, 1e-6},
                                           DelayCase{{"Millisecond"}, 1e-3},
                                           DelayCase{{"OneAndAHalfMilliseconds"}, 1.5e-3},
                                           DelayCase{{"QuarterSecond"}, 0.25}),
                         RowName());

TEST(MainLoopTimer, AnExpiredWaitLeavesNoTraceInTheNext) {
  EXPECT_EXIT(
      {
        // A watch's state is asked for before every wait, so it counts them.
        Pipe quiet;
        int waits = 0;
        mainLoop().watch(
            [&] {
              ++waits;
              return MainLoop::WatchState{quiet.readEnd(), POLLIN};
            },
            [] {});
        // Two waits that end at their due times, then a third: a timer still
        // marked as expired from an earlier wait would end each one at once,
        // and the loop would spin on until the due time.
        mainLoop().scheduleAfter(0.01, [] {});
        mainLoop().scheduleAfter(0.03, [] {});
        mainLoop().scheduleAfter(0.08, [&] { _exit(waits <= 6 ? happened : didNotHappen); });
        giveUpAfter(2);
        mainLoop().run();
      },
      ::testing::ExitedWithCode(happened), "");
}

// The watchdog's timer: its call comes at its time with the main thread
// held elsewhere, never in the loop, and never before.
TEST(Deadline, ComesWhileTheMainThreadIsHeld) {
  EXPECT_EXIT(
      {
        const auto due = MainLoop::Clock::now() + posix::durationOf(0.1);
        posix::callAtDeadline(
            0.1, [due] { _exit(MainLoop::Clock::now() >= due ? happened : didNotHappen); });
        std::this_thread::sleep_for(std::chrono::seconds(5));
        _exit(didNotHappen);
      },
      ::testing::ExitedWithCode(happened), "");
}

// Held by work that makes no system call at all, where no wait could be
// cut short to let the call in.
TEST(Deadline, ComesWhileTheMainThreadComputes) {
  EXPECT_EXIT(
      {
        std::atomic<bool> expired{false};
        posix::callAtDeadline(0.1, [&expired] { expired.store(true); });
        const auto giveUp = MainLoop::Clock::now() + std::chrono::seconds(5);
        // The clock is read rarely: under ThreadSanitizer its call is where a
        // signal that came in between reaches the thread.
        for (unsigned long spins = 0; !expired.load(); ++spins) {
          if (spins % 100000 == 0 && MainLoop::Clock::now() > giveUp) _exit(didNotHappen);
        }
        _exit(happened);
      },
      ::testing::ExitedWithCode(happened), "");
}

// Deadlines armed one after the other each come at their own time, the
// later one after the earlier.
TEST(Deadline, EachOfSeveralComesAtItsTime) {
  EXPECT_EXIT(
      {
        std::atomic<int> expired{0};
        const auto start = MainLoop::Clock::now();
        posix::callAtDeadline(0.2, [&expired, start] {
          const bool onTime = MainLoop::Clock::now() >= start + posix::durationOf(0.2);
          _exit(onTime && expired.load() == 1 ? happened : didNotHappen);
        });
        posix::callAtDeadline(0.05, [&expired, start] {
          if (MainLoop::Clock::now() >= start + posix::durationOf(0.05)) ++expired;
        });
        std::this_thread::sleep_for(std::chrono::seconds(5));
        _exit(didNotHappen);
      },
      ::testing::ExitedWithCode(happened), "");
}

void ignoreSignal(int) {}

TEST(Deadline, InterruptionsDoNotEndTheWaitEarly) {
  EXPECT_EXIT(
      {
        // No SA_RESTART: each signal ends a thread's sleep with EINTR.
        struct sigaction action {};
        action.sa_handler = ignoreSignal;
        sigaction(SIGUSR1, &action, nullptr);
        const auto due = MainLoop::Clock::now() + posix::durationOf(0.2);
        posix::callAtDeadline(
            0.2, [due] { _exit(MainLoop::Clock::now() >= due ? happened : didNotHappen); });
        // Only a thread of the deadline's own, where it has one, can take the
        // signals now.
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        for (int sent = 0; sent < 500; ++sent) {
          kill(getpid(), SIGUSR1);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        _exit(didNotHappen);
      },
      ::testing::ExitedWithCode(happened), "");
}

// The thread that stands in where the system refuses a timer.
TEST(Deadline, OwnThreadComesAtItsTime) {
  EXPECT_EXIT(
      {
        const auto due = MainLoop::Clock::now() + posix::durationOf(0.1);
        posix::callOnOwnThreadAt(
            due, [due] { _exit(MainLoop::Clock::now() >= due ? happened : didNotHappen); });
        std::this_thread::sleep_for(std::chrono::seconds(5));
        _exit(didNotHappen);
      },
      ::testing::ExitedWithCode(happened), "");
}

}  // namespace
}  // namespace orvane::testing
