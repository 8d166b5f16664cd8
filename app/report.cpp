// The report channel: the single end of the run, however many threads reach
// for it, the diagnostics that may come before it, and the watchdog.
#include "app/report.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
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

void claimTheReportOrPark() {
  if (reportBegun.exchange(true)) parkForever();
}

// Held by each diagnostic while it is written, and by the report from the
// moment it begins: the watchdog ends the run from a thread of its own while
// another thread may be writing a diagnostic, and a line written after the
// report would follow it.
std::timed_mutex diagnosticWrites;

// How long the report waits for a diagnostic being written to finish. Such a
// write takes microseconds; one that is stuck is not waited for.
constexpr auto diagnosticWriteGrace = std::chrono::milliseconds(20);

std::atomic<bool> watchdogArmed{false};

struct LastResort {
  std::mutex guard;
  std::optional<std::string> line;
};

LastResort& lastResort() {
  static LastResort state;
  return state;
}

}  // namespace

void finish(std::string_view line, int code) {
  claimTheReportOrPark();
  // Never given back: no diagnostic starts once the report has.
  (void)diagnosticWrites.try_lock_for(diagnosticWriteGrace);
  std::string bytes(line);
  bytes += '\n';
  writeStandardOutput(bytes);
  // _Exit, not exit: another thread may still be inside the runtime, and
  // running static destructors and atexit handlers under it could crash or
  // write after the report. The line is already in the kernel's hands.
  std::_Exit(code);
}

void note(std::string_view message) {
  const std::string line = diagnosticLine(message, longestDiagnosticLine());
  const std::lock_guard writing(diagnosticWrites);
  if (reportBegun.load()) return;
  writeStandardError(line);
}

void exitAfter(double seconds, std::string line) {
  setLastResortLine(line);
  watchdogArmed.store(true);
  armDeadline(seconds, [line = std::move(line)] { finish(line, 1); });
}

void armStartGuard(double seconds, std::string unanswered) {
  armDeadline(seconds, [unanswered = std::move(unanswered)] {
    if (watchdogArmed.load()) return;
    note(unanswered);
    finishAtLastResort();
  });
}

void setLastResortLine(std::string line) {
  LastResort& state = lastResort();
  std::lock_guard lock(state.guard);
  state.line = std::move(line);
}

void finishAtLastResort() {
  std::optional<std::string> line;
  {
    LastResort& state = lastResort();
    std::lock_guard lock(state.guard);
    line = state.line;
  }
  if (line) finish(*line, 1);
  claimTheReportOrPark();
  // Nothing is known yet that the caller could be told.
  std::_Exit(1);
}

}  // namespace orvane
