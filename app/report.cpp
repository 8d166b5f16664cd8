// The report channel: the single end of the run, however many threads reach
// for it, the diagnostics that may come before it, and the watchdog.
//
// The watchdog's expiry may run in a signal handler that has interrupted any
// thread, in the middle of anything, a lock or an allocation included (see
// armDeadline()). So everything it reaches is async-signal-safe: lines made
// ready beforehand and never freed, lock-free atomics, the clock, the
// platform's writer of standard output and std::_Exit. No lock is taken on
// its way, and it never waits for the thread it may have interrupted.
#include "app/report.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <forward_list>
#include <mutex>
#include <thread>

#include "app/application_shell.h"
#include "app/diagnostic_text.h"

namespace orvane {
namespace {

[[noreturn]] void parkForever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

// Taken once for the whole process and never given back: whoever takes it
// writes the only report line, or ends the run without one, and everyone else
// stays out of the way until the process is gone.
std::atomic<bool> reportBegun{false};

bool claimTheReport() { return !reportBegun.exchange(true); }

// The thread writing a diagnostic now, if any: a line written after the
// report would follow it, so the report waits for a diagnostic under way on
// another thread. One that the report's own thread was interrupted in is
// either written already or never will be, since that thread goes no
// further.
std::atomic<std::thread::id> diagnosticWriter{};
static_assert(std::atomic<std::thread::id>::is_always_lock_free,
              "the report reads the diagnostic writer from a signal handler");

// Diagnostics from threads take turns here rather than spin for the writer's
// place.
std::mutex diagnosticTurns;

// How long the report waits for a diagnostic being written on another thread
// to finish. Such a write takes microseconds; one that is stuck is not waited
// for.
constexpr auto diagnosticWriteGrace = std::chrono::milliseconds(20);

// The clock's now() is clock_gettime(), async-signal-safe.
void awaitDiagnosticElsewhere() {
  const std::thread::id self = std::this_thread::get_id();
  const auto until = std::chrono::steady_clock::now() + diagnosticWriteGrace;
  for (;;) {
    const std::thread::id writer = diagnosticWriter.load();
    if (writer == std::thread::id() || writer == self) return;
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

enum class WritersPlace { taken, heldAlready, elsewhere };

// Takes the writer's place for this thread, waiting the grace at most for a
// writer on another thread. Held already where this thread, in a signal
// handler, has interrupted its own diagnostic.
WritersPlace takeWritersPlace() {
  const std::thread::id self = std::this_thread::get_id();
  const auto until = std::chrono::steady_clock::now() + diagnosticWriteGrace;
  for (;;) {
    std::thread::id writer{};
    if (diagnosticWriter.compare_exchange_strong(writer, self)) return WritersPlace::taken;
    if (writer == self) return WritersPlace::heldAlready;
    if (std::chrono::steady_clock::now() >= until) return WritersPlace::elsewhere;
  }
}

// One diagnostic line, unless a report has begun. Async-signal-safe.
void writeDiagnostic(std::string_view line) {
  const WritersPlace place = takeWritersPlace();
  if (place == WritersPlace::elsewhere) return;
  // Read after the place is taken, as the report takes its claim before it
  // looks for a writer: one of the two always sees the other.
  if (!reportBegun.load()) writeStandardError(line);
  // An interrupted diagnostic keeps the place until its own write is done.
  if (place == WritersPlace::taken) diagnosticWriter.store(std::thread::id());
}

// Writes `bytes`, the line and its line feed, and ends the run with `code`;
// returns at once, writing nothing, where a report has begun already.
// Async-signal-safe.
void endWith(std::string_view bytes, int code) {
  if (!claimTheReport()) return;
  awaitDiagnosticElsewhere();
  // A diagnostic still to come, from a thread that took longer than the
  // grace, goes nowhere now rather than after the line.
  silenceStandardError();
  writeStandardOutput(bytes);
  // _Exit, not exit: another thread may still be inside the runtime, and
  // running static destructors and atexit handlers under it could crash or
  // write after the report. The line is already in the kernel's hands.
  std::_Exit(code);
}

// Lines ready to be written from anywhere, made once and kept for the life
// of the process, so that a signal handler can read them whole.
const std::string* keep(std::string text) {
  static std::mutex guard;
  static std::forward_list<std::string> kept;
  const std::lock_guard lock(guard);
  kept.push_front(std::move(text));
  return &kept.front();
}

const std::string* readyLine(std::string_view line) {
  std::string bytes(line);
  bytes += '\n';
  return keep(std::move(bytes));
}

std::atomic<const std::string*> lastResortLine{nullptr};
std::atomic<bool> watchdogArmed{false};

// finishAtLastResort(), but returning where another report has begun.
// Async-signal-safe.
void endAtLastResort() {
  if (const std::string* line = lastResortLine.load()) endWith(*line, 1);
  // Nothing is known yet that the caller could be told.
  if (claimTheReport()) std::_Exit(1);
}

}  // namespace

void finish(std::string_view line, int code) {
  std::string bytes(line);
  bytes += '\n';
  endWith(bytes, code);
  parkForever();
}

void note(std::string_view message) {
  const std::string line = diagnosticLine(message, longestDiagnosticLine());
  const std::lock_guard turn(diagnosticTurns);
  writeDiagnostic(line);
}

void exitAfter(double seconds, std::string line) {
  const std::string* ready = readyLine(line);
  lastResortLine.store(ready);
  watchdogArmed.store(true);
  armDeadline(seconds, [ready] { endWith(*ready, 1); });
}

void armStartGuard(double seconds, std::string unanswered) {
  const std::string* diagnostic = keep(diagnosticLine(unanswered, longestDiagnosticLine()));
  armDeadline(seconds, [diagnostic] {
    if (watchdogArmed.load()) return;
    writeDiagnostic(*diagnostic);
    endAtLastResort();
  });
}

void setLastResortLine(std::string line) { lastResortLine.store(readyLine(line)); }

void finishAtLastResort() {
  endAtLastResort();
  parkForever();
}

}  // namespace orvane
