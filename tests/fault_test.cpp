// What a caller's machine can do to the helper: broken or full output
// channels, odd standard input, signals, and a platform that misbehaves. In
// every case the run ends on time with one line, or none, and the status
// that belongs to its report.
#include <gtest/gtest.h>
#include <limits.h>

#include <csignal>
#include <optional>

#include "tests/helper_process.h"
#include "tests/named_rows.h"
#include "tests/run_bounds.h"

namespace orvane::testing {
namespace {

constexpr const char* fixAtOnce = "at 0 fixes 1 2 3 0\n";
constexpr const char* fixLine =
    "{\"latitude\":1.0000000,\"longitude\":2.0000000,\"accuracyMetres\":3.0}\n";

// Many failure callbacks: twice as many diagnostics as a pipe holds.
constexpr int stormSize = 2500;
// Handling the storm keeps the main thread busy, and a sanitizer build on a
// loaded machine takes a while over it; a run that waited on the full pipe
// would never end at all.
constexpr double stormLateness = 1.5;

std::string errorStorm(int count) {
  std::string scenario;
  for (int i = 0; i < count; ++i) scenario += "at 0.05 error kCLErrorDomain 0\n";
  return scenario;
}

struct ChannelCase : Named {
  Output output;
  ErrorOutput errorOutput;
  Input input;
  std::vector<std::string> arguments;
  std::string scenario;
  std::string expectedOut;  // what the test can read of standard output
  int expectedStatus;
  double withinSeconds;
};

class Channels : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(Channels, RunEndsOnTimeWithItsOwnStatus) {
  const ChannelCase& row = GetParam();
  if (row.input == Input::terminal && !pseudoTerminalsAvailable()) {
    GTEST_SKIP() << "no pseudo-terminal can be opened here (is /dev/pts mounted?)";
  }
  const HelperResult result = run({.arguments = row.arguments,
                                   .scenario = row.scenario,
                                   .output = row.output,
                                   .errorOutput = row.errorOutput,
                                   .input = row.input});
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, row.expectedStatus);
  EXPECT_EQ(result.out, row.expectedOut);
  EXPECT_LT(result.seconds, row.withinSeconds);
}

const std::vector<std::string> oneSecond = {"location", "1"};

INSTANTIATE_TEST_SUITE_P(Faults, Channels,
                         ::testing::Values(
                             // Standard output that cannot take the line: the status stays.
                             ChannelCase{{"OutputFullFix"},
                                         Output::full,
                                         ErrorOutput::pipe,
                                         Input::inherited,
                                         oneSecond,
                                         fixAtOnce,
                                         "",
                                         0,
                                         2 + lateness},
                             ChannelCase{{"OutputFullTimeout"},
                                         Output::full,
                                         ErrorOutput::pipe,
                                         Input::inherited,
                                         oneSecond,
                                         "",
                                         "",
                                         1,
                                         1 + 2 + lateness},
                             ChannelCase{{"OutputFullStatus"},
                                         Output::full,
                                         ErrorOutput::pipe,
                                         Input::inherited,
                                         {"status"},
                                         "",
                                         "",
                                         0,
                                         2 + lateness},
                             ChannelCase{{"OutputReaderGoneStatus"},
                                         Output::readerGone,
                                         ErrorOutput::pipe,
                                         Input::inherited,
                                         {"status"},
                                         "",
                                         "",
                                         0,
                                         standinStatusBound},
                             ChannelCase{{"OutputClosedFallback"},
                                         Output::closed,
                                         ErrorOutput::pipe,
                                         Input::inherited,
                                         {"status"},
                                         "notifications 2 never\n",
                                         "",
                                         1,
                                         5 + lateness},
                             // Standard error that cannot take diagnostics: they are dropped, and
                             // the deadline holds.
                             ChannelCase{{"ErrorClosed"},
                                         Output::pipe,
                                         ErrorOutput::closed,
                                         Input::inherited,
                                         oneSecond,
                                         "trace on\nat 0.1 fixes 1 2 3 0\n",
                                         fixLine,
                                         0,
                                         standinLocationBound(1)},
                             ChannelCase{{"ErrorStormIntoUnreadPipe"},
                                         Output::pipe,
                                         ErrorOutput::neverRead,
                                         Input::inherited,
                                         oneSecond,
                                         errorStorm(stormSize),
                                         "{\"error\":\"timeout\"}\n",
                                         1,
                                         1 + stormLateness},
                             ChannelCase{{"TraceIntoUnreadPipe"},
                                         Output::pipe,
                                         ErrorOutput::neverRead,
                                         Input::inherited,
                                         oneSecond,
                                         "trace on\n" + errorStorm(stormSize),
                                         "{\"error\":\"timeout\"}\n",
                                         1,
                                         1 + stormLateness},
                             ChannelCase{{"ErrorStormIntoClosedError"},
                                         Output::pipe,
                                         ErrorOutput::closed,
                                         Input::inherited,
                                         oneSecond,
                                         errorStorm(stormSize),
                                         "{\"error\":\"timeout\"}\n",
                                         1,
                                         1 + stormLateness},
                             ChannelCase{{"EverythingBroken"},
                                         Output::closed,
                                         ErrorOutput::closed,
                                         Input::closed,
                                         oneSecond,
                                         "trace on\n" + errorStorm(100),
                                         "",
                                         1,
                                         1 + lateness},
                             // Standard input plays no part.
                             ChannelCase{{"InputClosed"},
                                         Output::pipe,
                                         ErrorOutput::pipe,
                                         Input::closed,
                                         oneSecond,
                                         fixAtOnce,
                                         fixLine,
                                         0,
                                         standinLocationBound(1)},
                             ChannelCase{{"InputTerminal"},
                                         Output::pipe,
                                         ErrorOutput::pipe,
                                         Input::terminal,
                                         oneSecond,
                                         fixAtOnce,
                                         fixLine,
                                         0,
                                         standinLocationBound(1)},
                             ChannelCase{
                                 {"InputTerminalStatus"},
                                 Output::pipe,
                                 ErrorOutput::pipe,
                                 Input::terminal,
                                 {"status"},
                                 "",
                                 "{\"location\":\"granted\",\"notifications\":\"granted\"}\n",
                                 0,
                                 standinStatusBound}),
                         RowName());

TEST(Faults, ErrorStormIsNeverTornWhenRead) {
  // The same storm with a reader that keeps up as well as it can: lines the
  // pipe could not take at once are dropped, and every line that arrives is
  // whole. The storm may come before or after the first authorization
  // callback, depending on how long the scenario takes to read.
  const HelperResult result = run({.arguments = oneSecond, .scenario = errorStorm(stormSize)});
  EXPECT_EQ(result.out, "{\"error\":\"timeout\"}\n");
  ASSERT_EQ(result.err.back(), '\n');
  const auto lines = result.diagnostics();
  ASSERT_GT(lines.size(), 2u);
  ASSERT_LE(lines.size(), 2u + stormSize);
  EXPECT_EQ(lines.front(), "status at start: 3");
  for (const std::string& line : lines) {
    ASSERT_TRUE(line == "status at start: 3" || line == "status changed: 3" ||
                line == "error: Error Domain=kCLErrorDomain Code=0")
        << line;
  }
}

TEST(Faults, OverlongDiagnosticIsCutToOneWholeLine) {
  const std::string domain(10000, 'D');
  const HelperResult result =
      run({.arguments = oneSecond, .scenario = "at 0.05 error " + domain + " 7\n" + fixAtOnce});
  EXPECT_EQ(result.exitStatus, 0);
  for (const std::string& line : result.errLines()) {
    EXPECT_EQ(line.rfind("[orvane-helper] ", 0), 0u);
    EXPECT_LE(line.size() + 1, 4096u);
  }
}

// Where the cut falls inside an escape or a character, the line ends before
// it: a lone backslash would read as an escape, a part of a character as
// bytes that are not UTF-8.
struct CutCase : Named {
  std::string last;  // what follows the filler in the domain word
  std::size_t fillerBeforeCut;
};

class OverlongDiagnostic : public ::testing::TestWithParam<CutCase> {};

// "[orvane-helper] error: Error Domain=", then the domain word.
constexpr std::size_t beforeDomain = 36;
// A line of PIPE_BUF bytes, its line feed included.
constexpr std::size_t domainRoom = PIPE_BUF - 1 - beforeDomain;

TEST_P(OverlongDiagnostic, IsCutBeforeWhatWouldNotFit) {
  const CutCase& row = GetParam();
  const std::string filler(row.fillerBeforeCut, 'D');
  const HelperResult result =
      run({.arguments = oneSecond,
           .scenario = "at 0.05 error " + filler + row.last + "DDDD 7\nat 0.1 fixes 1 2 3 0\n"});
  EXPECT_EQ(result.exitStatus, 0);
  const std::vector<std::string> lines = result.errLines();
  ASSERT_EQ(lines.size(), 3u) << result.err;
  EXPECT_EQ(lines[2], "[orvane-helper] error: Error Domain=" + filler);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OverlongDiagnostic,
    ::testing::Values(CutCase{{"EscapeAcrossTheCut"}, "\x01", domainRoom - 2},
                      CutCase{{"CharacterAcrossTheCut"}, "\xc3\xa9", domainRoom - 1},
                      CutCase{{"BackslashAcrossTheCut"}, "\\", domainRoom - 1}),
    RowName());

TEST(Faults, BurstOfStaleFixesThenAFreshOne) {
  std::string scenario;
  for (int i = 0; i < 2000; ++i) scenario += "at 0.05 fixes 5 5 5 31 ; 6 6 6 45\n";
  scenario += "at 0.05 fixes 1 2 3 0\n";
  const HelperResult result = run({.arguments = oneSecond, .scenario = scenario});
  EXPECT_EQ(result.out, fixLine);
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(Faults, SlowQueriesStillEndTheRun) {
  // Three slow queries before the watchdog is armed; then the first
  // authorization callback holds the main thread for two more, past the
  // watchdog's deadline, which fires on time all the same.
  const HelperResult result = run({.arguments = oneSecond, .scenario = "query-delay 1\n"});
  EXPECT_EQ(result.out, "{\"error\":\"timeout\"}\n");
  EXPECT_GE(result.seconds, 4.0);
  EXPECT_LT(result.seconds, 4.0 + lateness);
}

// A caller may stop the helper at any moment: the default action ends it at
// once, with no line, never part of one.
struct SignalCase : Named {
  std::vector<std::string> arguments;
  std::string scenario;
  std::string observed;  // sent once standard error shows this
  int signal;
  double withinSeconds;  // before the run could have ended or moved on by itself
};

class Signals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Signals, EndTheRunWithNoLine) {
  const SignalCase& row = GetParam();
  const HelperResult result = run({.arguments = row.arguments,
                                   .scenario = row.scenario,
                                   .signalWhen = SignalOnOutput{row.observed, row.signal}});
  EXPECT_EQ(result.signal, row.signal);
  EXPECT_EQ(result.out, "");
  EXPECT_LT(result.seconds, row.withinSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Signals,
    ::testing::Values(
        SignalCase{
            {"TermWhileWaiting"}, {"location", "60"}, "trace on\n", "applicationRun", SIGTERM, 60},
        SignalCase{{"InterruptWhileWaiting"},
                   {"location", "60"},
                   "trace on\n",
                   "applicationRun",
                   SIGINT,
                   60},
        // Ended inside the query, not once it answers.
        SignalCase{{"TermDuringSlowQuery"},
                   {"location", "60"},
                   "trace on\nquery-delay 30\n",
                   "authorizationStatus 2",
                   SIGTERM,
                   30},
        SignalCase{{"TermWhileStatusWaits"},
                   {"status"},
                   "trace on\nnotifications 2 never\n",
                   "runLoopRun",
                   SIGTERM,
                   fallbackSeconds},
        // The signal of a timer that has run out, sent
        // by the caller: not taken for the watchdog's.
        SignalCase{
            {"AlarmWhileWaiting"}, {"location", "60"}, "trace on\n", "applicationRun", SIGALRM, 60},
        SignalCase{{"AlarmWhileStatusWaits"},
                   {"status"},
                   "trace on\nnotifications 2 never\n",
                   "runLoopRun",
                   SIGALRM,
                   fallbackSeconds}),
    RowName());

// A caller may start the helper with signals blocked or ignored, which it
// inherits: the watchdog's line still comes at its time, and a signal the
// caller ignores stays ignored.
struct InheritedCase : Named {
  std::vector<int> blocked;
  std::vector<int> ignored;
  std::optional<SignalOnOutput> signalWhen;
};

class InheritedSignals : public ::testing::TestWithParam<InheritedCase> {};

TEST_P(InheritedSignals, LeaveTheDeadlineOnTime) {
  const InheritedCase& row = GetParam();
  const HelperResult result = run({.arguments = oneSecond,
                                   .scenario = "trace on\n",
                                   .signalWhen = row.signalWhen,
                                   .blockedSignals = row.blocked,
                                   .ignoredSignals = row.ignored});
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.out, "{\"error\":\"timeout\"}\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_GE(result.seconds, 1.0);
  EXPECT_LT(result.seconds, standinLocationBound(1));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, InheritedSignals,
    ::testing::Values(
        InheritedCase{{"AlarmBlocked"}, {SIGALRM}, {}, std::nullopt},
        InheritedCase{
            {"EverySignalBlocked"}, {SIGALRM, SIGTERM, SIGINT, SIGUSR1, SIGCHLD}, {}, std::nullopt},
        InheritedCase{
            {"AlarmIgnoredAndSent"}, {}, {SIGALRM}, SignalOnOutput{"applicationRun", SIGALRM}}),
    RowName());

}  // namespace
}  // namespace orvane::testing
