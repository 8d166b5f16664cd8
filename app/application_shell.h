// The platform's shell as the core uses it: the application object and the
// main run loop, the watchdog's timer, and the writers of the report line and
// the diagnostics. Each platform layer defines these; the core calls nothing
// else of the shell.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace orvane {

// The process's application object. The platform creates it on first use and
// keeps it for the life of the process.
class Application {
 public:
  virtual ~Application() = default;

  // The result is not reported: the helper runs the same either way.
  virtual void setActivationPolicy(int policy) = 0;

  // Runs the application event loop on the main thread. Location callbacks
  // arrive through it, one at a time. It does not return in practice: the
  // process ends inside one of those callbacks or at the deadline. Should it
  // ever come back, the caller goes on with runMainRunLoop().
  virtual void run() = 0;
};

// An application with no menu bar and no Dock icon.
inline constexpr int accessoryActivationPolicy = 1;

Application& sharedApplication();

// Runs the main run loop without an application object, keeping the main
// thread alive for the platform's callbacks. Like Application::run(), it
// never returns.
[[noreturn]] void runMainRunLoop();

// Calls `expire` once, `seconds` from now as measured on a monotonic clock,
// in a way that nothing the main thread is doing can hold up: on a thread of
// the platform's other than the main thread, or from a signal handler that
// interrupts whichever thread the signal reaches, the main thread included,
// at any point of its work. Returns at once; there is no way to cancel the
// call. `expire` must therefore be async-signal-safe: it takes no lock,
// allocates nothing and waits for no other thread's progress. It may return.
void armDeadline(double seconds, std::function<void()> expire);

// Writes `bytes`, the report line, to standard output, waiting a short while
// at most for room behind a reader that does not empty it; what cannot be
// written by then is dropped. A write that fails is not reported.
// Async-signal-safe: the watchdog's expiry writes its line through it.
void writeStandardOutput(std::string_view bytes);

// Writes `bytes`, one diagnostic line of at most longestDiagnosticLine()
// bytes, to the standard error the process was started with, in a single
// unbuffered write. A write that fails, or that could only be made by
// waiting, is dropped without a word: diagnostics must never hold up the run.
// A start guard's expiry writes its diagnostic through it, so where
// armDeadline() calls from a signal handler it is async-signal-safe too.
void writeStandardError(std::string_view bytes);

// The longest diagnostic line that goes out in one write that lines from
// other writers cannot tear.
std::size_t longestDiagnosticLine();

// Sends every later writeStandardError() to nobody, for good. The report
// line calls it as it begins: a diagnostic that another thread was about to
// write, but did not in the grace the report gave it, must not follow the
// line. Async-signal-safe.
void silenceStandardError();

}  // namespace orvane
