// The helper's whole output: one report line on standard output with its exit
// status, diagnostic lines on standard error, and the deadline watchdog.
// These are the only ways any code writes output or ends the process.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::string_view deniedLine = R"({"error":"denied"})";
inline constexpr std::string_view timeoutLine = R"({"error":"timeout"})";

std::string fixLine(double latitude, double longitude, double accuracyMetres);
std::string permissionLine(std::string_view locationWord, std::string_view notificationWord);
std::string fallbackLine(std::string_view locationWord);

inline constexpr std::string_view diagnosticPrefix = "[orvane-helper] ";

// Writes `line` and a line feed to standard output and ends the process with
// `code`. Safe to call from any thread: the first call writes and exits, and
// any later or concurrent call never returns and never writes. A write that
// fails changes nothing, not even the exit status.
[[noreturn]] void finish(std::string_view line, int code);

// Writes one diagnostic line to standard error: the prefix, `message` as
// diagnosticText() shows it (cut where the line would pass PIPE_BUF bytes,
// never inside an escape or a character), and a line feed. Once a report line has begun,
// it writes nothing: no diagnostic follows the report.
void note(std::string_view message);

// `message` as it can stand in one diagnostic line. Messages carry text from
// peers (an error's description from a bus or a framework), and a line break
// in one would end the line early and let the rest pass for a diagnostic of
// the helper's own. So control characters, the Unicode line and paragraph
// separators and the backslash are written as escapes (\n, \t, \x1b,
// \u2028, \\), and a byte that is not part of valid UTF-8 as \xHH.
std::string diagnosticText(std::string_view message);

// Arms the watchdog, a one-shot timer that no work on the main thread can
// hold up: `seconds` from now on a monotonic clock it calls finish(line, 1)
// from a thread of its own. Nothing cancels it; a run that ends earlier never
// lets it fire. `line` also becomes the last-resort line.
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

// Makes writes to a reader that has gone fail instead of killing the process,
// puts /dev/null behind any of descriptors 0, 1 and 2 that is closed, so
// that a descriptor the process opens later can never stand in for standard
// output and receive the report line, and the first time it runs moves the
// diagnostics to a descriptor of their own and sends descriptor 2 to
// /dev/null, so that nothing a library writes there reaches the caller. The
// entry calls it first; a platform that opens files or starts frameworks
// before the entry runs calls it before that.
void prepareStandardStreams();

// Where diagnostics are written: a duplicate of the standard error the
// process was started with, close-on-exec, once prepareStandardStreams() has
// run; descriptor 2 before that.
int diagnosticDescriptor();

}  // namespace orvane
