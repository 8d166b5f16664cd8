// The last-resort line: what a run ends with when its platform fails beyond
// recovery (on macOS, an Objective-C exception that nothing catches). Each
// case ends its process, so it runs in a forked child whose standard output
// and exit status are read here.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/entry.h"
#include "app/report.h"
#include "app/report_lines.h"
#include "platform/posix/main_loop.h"
#include "platform/standin/scenario.h"
#include "platform/standin/simulation.h"
#include "tests/named_rows.h"

namespace orvane::testing {
namespace {

// The child's status should the case come back instead of ending the run.
constexpr int cameBack = 99;

struct ChildEnd {
  std::string out;
  int exitStatus = -1;  // -1 when ended by a signal, or killed here
};

// Runs `body` in a forked child with standard output on a pipe, and waits for
// it to end, killing it after 30 seconds.
ChildEnd endInChild(const std::function<void()>& body) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    body();
    _exit(cameBack);
  }
  close(out[1]);
  ChildEnd end;
  pollfd readable{out[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
      kill(child, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t count = read(out[0], buffer, sizeof buffer);
    if (count <= 0) break;  // the child has ended
    end.out.append(buffer, static_cast<std::size_t>(count));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
  return end;
}

const std::string timeout = std::string(timeoutLine) + "\n";

struct DirectCase : Named {
  std::function<void()> before;  // what the run has done before it fails
  std::string expectedOut;
};

class LastResortLine : public ::testing::TestWithParam<DirectCase> {};

TEST_P(LastResortLine, EndsTheRunWithStatusOne) {
  const DirectCase& row = GetParam();
  const ChildEnd end = endInChild([&row] {
    row.before();
    finishAtLastResort();
  });
  EXPECT_EQ(end.out, row.expectedOut);
  EXPECT_EQ(end.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Report, LastResortLine,
    ::testing::Values(
        // Nothing the caller could be told is known yet.
        DirectCase{{"NoLineYet"}, [] {}, ""},
        DirectCase{{"LineSet"}, [] { setLastResortLine(std::string(timeoutLine)); }, timeout},
        DirectCase{{"WatchdogLine"},
                   [] { exitAfter(100, fallbackLine("denied")); },
                   fallbackLine("denied") + "\n"},
        DirectCase{{"WatchdogReplacesEarlierLine"},
                   [] {
                     setLastResortLine(std::string(timeoutLine));
                     exitAfter(100, fallbackLine("granted"));
                   },
                   fallbackLine("granted") + "\n"}),
    RowName());

TEST(LastResortLine, RacingAReportLeavesOneLineWithItsOwnStatus) {
  // The permission line (status 0) against the last-resort line (status 1):
  // every round ends with exactly one of them and the status that goes with
  // it.
  const std::string permission = permissionLine("granted", "granted") + "\n";
  const std::string fallback = fallbackLine("granted") + "\n";
  for (int round = 0; round < 50; ++round) {
    const ChildEnd end = endInChild([] {
      setLastResortLine(fallbackLine("granted"));
      std::thread([] { finish(permissionLine("granted", "granted"), 0); }).detach();
      finishAtLastResort();
    });
    ASSERT_TRUE((end.out == permission && end.exitStatus == 0) ||
                (end.out == fallback && end.exitStatus == 1))
        << "round " << round << ": " << ::testing::PrintToString(end.out) << " status "
        << end.exitStatus;
  }
}

TEST(ReportLine, NoDiagnosticFollowsIt) {
  // Two threads write diagnostics without pause while the report line is
  // written, all to one pipe, as for a caller that reads both streams as one.
  for (int round = 0; round < 200; ++round) {
    const ChildEnd end = endInChild([] {
      dup2(STDOUT_FILENO, STDERR_FILENO);
      std::atomic<int> writing{0};
      for (int writer = 0; writer < 2; ++writer) {
        std::thread([&writing] {
          ++writing;
          for (;;) note("status changed: 4");
        }).detach();
      }
      while (writing.load() < 2) {
      }
      finish(timeoutLine, 1);
    });
    const std::size_t report = end.out.find(timeout);
    ASSERT_NE(report, std::string::npos) << "round " << round;
    ASSERT_EQ(report + timeout.size(), end.out.size())
        << "round " << round << ": " << ::testing::PrintToString(end.out.substr(report));
    EXPECT_EQ(end.exitStatus, 1);
  }
}

// The watchdog's line may come in the middle of anything the run is doing,
// an allocation or a diagnostic included, on the main thread or beside it:
// it comes all the same, once, and nothing follows it.
struct BusyCase : Named {
  std::function<void()> work;  // never returns
};

class WatchdogLine : public ::testing::TestWithParam<BusyCase> {};

TEST_P(WatchdogLine, EndsTheRunWhateverItIsDoing) {
  const BusyCase& row = GetParam();
  for (int round = 0; round < 20; ++round) {
    const ChildEnd end = endInChild([&row] {
      dup2(STDOUT_FILENO, STDERR_FILENO);
      exitAfter(0.05, std::string(timeoutLine));
      row.work();
    });
    const std::size_t report = end.out.find(timeout);
    ASSERT_NE(report, std::string::npos) << "round " << round << ": " << end.out.size() << " bytes";
    ASSERT_EQ(report + timeout.size(), end.out.size())
        << "round " << round << ": " << ::testing::PrintToString(end.out.substr(report));
    ASSERT_EQ(end.exitStatus, 1) << "round " << round;
  }
}

[[noreturn]] void allocateForever() {
  for (std::size_t size = 1;; size = size % 4096 + 1) {
    std::vector<std::string> texts(8, std::string(size, 'x'));
    texts.emplace_back(2 * size, 'y');
  }
}

[[noreturn]] void noteForever() {
  for (;;) note("status changed: 4");
}

INSTANTIATE_TEST_SUITE_P(Report, WatchdogLine,
                         ::testing::Values(BusyCase{{"Allocating"}, [] { allocateForever(); }},
                                           BusyCase{{"WritingDiagnostics"}, [] { noteForever(); }},
                                           BusyCase{{"AllocatingBesideDiagnostics"},
                                                    [] {
                                                      std::thread(noteForever).detach();
                                                      std::thread(noteForever).detach();
                                                      allocateForever();
                                                    }}),
                         RowName());

// The start guard: what ends a run whose questions before the watchdog go
// unanswered. The main thread stands for such a question by sleeping far
// past every bound here.
struct GuardCase : Named {
  std::function<void()> run;  // what the run does once the guard is armed
  std::string expectedOut;
  int expectedStatus;
  double notBeforeSeconds;  // the line comes neither before this
  double withinSeconds;     // nor after this
};

class StartGuard : public ::testing::TestWithParam<GuardCase> {};

constexpr double guardSeconds = 0.2;

void questionThatNeverAnswers() { std::this_thread::sleep_for(std::chrono::seconds(20)); }

TEST_P(StartGuard, EndsOnlyARunWithNoWatchdog) {
  const GuardCase& row = GetParam();
  const auto started = std::chrono::steady_clock::now();
  const ChildEnd end = endInChild([&row] {
    armStartGuard(guardSeconds, "error: the questions went unanswered");
    row.run();
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(end.out, row.expectedOut);
  EXPECT_EQ(end.exitStatus, row.expectedStatus);
  EXPECT_GE(seconds, row.notBeforeSeconds);
  EXPECT_LT(seconds, row.withinSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Report, StartGuard,
    ::testing::Values(
        GuardCase{{"UnansweredLocationRun"},
                  [] {
                    setLastResortLine(std::string(timeoutLine));
                    questionThatNeverAnswers();
                  },
                  timeout,
                  1,
                  guardSeconds,
                  2},
        // The status report's fallback line needs the first answer.
        GuardCase{
            {"UnansweredStatusReport"}, [] { questionThatNeverAnswers(); }, "", 1, guardSeconds, 2},
        // Armed in time, the watchdog alone decides: its line at its own
        // deadline, and a fix after the guard's time still counts.
        GuardCase{{"WatchdogArmedInTime"},
                  [] {
                    exitAfter(1, fallbackLine("granted"));
                    questionThatNeverAnswers();
                  },
                  fallbackLine("granted") + "\n",
                  1,
                  1,
                  3},
        GuardCase{{"FixAfterTheGuardsTime"},
                  [] {
                    exitAfter(5, std::string(timeoutLine));
                    std::this_thread::sleep_for(std::chrono::duration<double>(2 * guardSeconds));
                    finish(fixLine(1, 2, 3), 0);
                  },
                  fixLine(1, 2, 3) + "\n",
                  0,
                  2 * guardSeconds,
                  3}),
    RowName());

// Through the real entry on the stand-in: a failure on the main thread while
// the run waits in its loop ends with the watchdog's line at once.
struct EntryCase : Named {
  std::vector<const char*> arguments;
  std::string scenario;
  std::string expectedOut;
};

class LastResortDuringARun : public ::testing::TestWithParam<EntryCase> {};

TEST_P(LastResortDuringARun, EndsWithTheWatchdogsLine) {
  const EntryCase& row = GetParam();
  const auto started = std::chrono::steady_clock::now();
  const ChildEnd end = endInChild([&row] {
    auto parsed = standin::parseScenario(row.scenario);
    standin::install(std::get<standin::Scenario>(std::move(parsed)));
    // Due before anything the run schedules itself, so it runs first.
    posix::mainLoop().schedule(posix::MainLoop::Clock::now(), [] { finishAtLastResort(); });
    std::vector<const char*> argv{"orvane-helper"};
    argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
    entry(static_cast<int>(argv.size()), argv.data());
  });
  EXPECT_EQ(end.out, row.expectedOut);
  EXPECT_EQ(end.exitStatus, 1);
  // Long before the watchdog's own deadline (60 s, 5 s).
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Report, LastResortDuringARun,
    ::testing::Values(EntryCase{{"LocationRun"}, {"location", "60"}, "", timeout},
                      // The fallback line carries the first location word.
                      EntryCase{{"StatusRun"},
                                {"status"},
                                "location 2\nnotifications 2 never\n",
                                fallbackLine("denied") + "\n"}),
    RowName());

}  // namespace
}  // namespace orvane::testing
