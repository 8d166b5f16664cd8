// The report channel: one report line on standard output with its exit
// status, diagnostic lines on standard error, and the deadline watchdog.
// These are the only ways any code writes output or ends the process.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Writes `line` and a line feed to standard output and ends the process with
// `code`. Safe to call from any thread: the first call writes and exits, and
// any later or concurrent call never returns and never writes. A write that
// fails changes nothing, not even the exit status.
[[noreturn]] void finish(std::string_view line, int code);

// Writes one diagnostic line to standard error: diagnosticLine()
// (app/diagnostic_text.h) of `message`, cut where the line would pass what
// the platform writes whole. Once a report line has begun, it writes
// nothing: no diagnostic follows the report.
void note(std::string_view message);

// Arms the watchdog, a one-shot timer that no work on the main thread can
// hold up: `seconds` from now on a monotonic clock it ends the run as
// finish(line, 1) would, wherever the platform's timer delivers it (a thread
// of its own, or a signal handler on any thread), unless a report has begun
// by then. Nothing cancels it; a run that ends earlier never lets it fire.
// `line` also becomes the last-resort line.
void exitAfter(double seconds, std::string line);

// Bounds the questions a run asks the platform before its watchdog exists,
// where the platform gives them no bound of its own: should exitAfter() not
// have been called `seconds` from now, the run ends then with the diagnostic
// `unanswered` and finishAtLastResort(). Once the watchdog is armed the guard
// does nothing.
void armStartGuard(double seconds, std::string unanswered);

// The line the run ends with should the platform fail beyond recovery (an
// exception that nothing catches, say): the line its watchdog would write, so
// that the caller reads the same answer as if the platform had merely hung.
// exitAfter() sets it; a run may set it before the watchdog exists.
void setLastResortLine(std::string line);

// Ends the run at once when the platform cannot go on: finish(line, 1) with
// the last-resort line, or exit status 1 with no line when none is set yet.
// Safe from any thread, and like finish() it never lets a second report line
// be written.
[[noreturn]] void finishAtLastResort();

}  // namespace orvane
