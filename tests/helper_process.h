// Runs a helper executable as a caller would and records everything it does:
// the exact bytes on standard output and standard error, the exit status or
// signal, and how long it took.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

// How the child's standard output is set up.
enum class Output {
  pipe,        // a pipe that the test reads
  closed,      // descriptor 1 closed
  readerGone,  // a pipe whose read end is closed before the child starts
  full,        // a pipe filled to the brim that nobody reads while the child runs
};

// How the child's standard error is set up.
enum class ErrorOutput {
  pipe,       // a pipe that the test reads
  closed,     // descriptor 2 closed
  neverRead,  // a pipe held open but never read, so it fills up
};

// How the child's standard input is set up.
enum class Input {
  inherited,  // the test's own
  closed,     // descriptor 0 closed
  terminal,   // the secondary side of a new pseudo-terminal
};

// Sends `signal` to the child as soon as its standard error contains `text`.
struct SignalOnOutput {
  std::string text;
  int signal = 0;
};

struct HelperRun {
  std::string executable;  // executableUnderTest() unless set
  std::vector<std::string> arguments;
  std::optional<std::string> scenario;   // scenario text, written to a file for the run
  std::vector<std::string> environment;  // NAME=VALUE entries, replacing inherited ones
  Output output = Output::pipe;
  ErrorOutput errorOutput = ErrorOutput::pipe;
  Input input = Input::inherited;
  std::optional<SignalOnOutput> signalWhen;
  // Signals the child starts with blocked, or ignored, as a caller may start
  // it: both carry over through exec.
  std::vector<int> blockedSignals;
  std::vector<int> ignoredSignals;
  double killAfterSeconds = 150;  // a run still alive then is killed and fails the test
};

struct HelperResult {
  std::string out;
  std::string err;
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;
  double seconds = 0;
  long peakResidentKilobytes = 0;

  std::vector<std::string> errLines() const;
  // The diagnostic lines without their "[orvane-helper] " prefix; a line
  // without it is kept whole, so that it shows in a failed comparison.
  std::vector<std::string> diagnostics() const;
  // True where `expected` appear among diagnostics() in this order, others
  // between them allowed.
  bool diagnosesInOrder(const std::vector<std::string>& expected) const;
  // The stand-in's trace texts, in order.
  std::vector<std::string> traces() const;
};

HelperResult run(const HelperRun& request);

// Whether this machine can open a pseudo-terminal (a container may have no
// /dev/pts), for the runs with Input::terminal.
bool pseudoTerminalsAvailable();

// The helper the process tests run: the built stand-in, or the executable
// that ORVANE_HELPER_UNDER_TEST names (the macOS layer on the doubles of
// Apple's frameworks), which every such test holds to the same contract.
std::string executableUnderTest();

// Writes `text` to a new file in a temporary folder and returns its path.
std::string writeTemporaryFile(const std::string& text);

}  // namespace orvane::testing
