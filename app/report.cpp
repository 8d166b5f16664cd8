#include "app/report.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>

#include "app/application_shell.h"
#include "app/c_locale.h"
#include "app/utf8.h"

namespace orvane {
namespace {

// How long the report line may wait for room in a standard output that its
// reader does not empty. Past this the line is dropped and the run still ends
// with its own status.
constexpr int reportWriteGraceMilliseconds = 2000;

void writeReport(std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd standardOutput{STDOUT_FILENO, POLLOUT, 0};
    const int ready = poll(&standardOutput, 1, reportWriteGraceMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (standardOutput.revents & POLLOUT) == 0) return;
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

[[noreturn]] void parkForever() {
  for (;;) pause();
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

std::atomic<int> diagnostics{STDERR_FILENO};

struct LastResort {
  std::mutex guard;
  std::optional<std::string> line;
};

LastResort& lastResort() {
  static LastResort state;
  return state;
}

void appendHex(std::string& into, const char* escape, unsigned value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  into += escape;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) into += hex[(value >> shift) & 0xF];
}

// Every line on standard error must carry the prefix, and descriptor 2 is
// where frameworks and libraries write lines of their own: AppKit through
// NSLog, libdbus its warnings, the C++ runtime its last words. So the
// diagnostics get a descriptor of their own, and descriptor 2 goes to
// /dev/null. A relay that prefixed those lines instead would not be worth
// its thread: it races the exit, so the lines written just before the
// report, the likeliest to matter, are the ones it would lose; a partial
// line would have to wait for its end or be cut; behind a reader that never
// reads it must drop lines anyway; and a library writing into its pipe when
// full would wait there and hold up the run. NSLog's lines still reach the
// system log on macOS. Sanitizer reports, written to descriptor 2 as well,
// are lost too: the sanitizer builds' tests send theirs to files.
void divertStandardError() {
  // Close-on-exec: a process that a library starts must not hold the
  // caller's pipe open.
  const int own = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (own < 0) return;
  const int nowhere = open("/dev/null", O_WRONLY);
  if (nowhere < 0 || dup2(nowhere, STDERR_FILENO) < 0) {
    // Diagnostics stay on descriptor 2, where they were.
    close(own);
    if (nowhere >= 0) close(nowhere);
    return;
  }
  close(nowhere);
  diagnostics.store(own);
}

// A diagnostic goes out in one write of at most PIPE_BUF bytes, which a pipe
// takes whole or not at all, so that lines from several writers never tear.
constexpr std::size_t longestDiagnosticBytes = PIPE_BUF;

// The length of `text`, as diagnosticText() writes it, cut to at most `room`
// bytes without splitting an escape or a UTF-8 sequence.
std::size_t cutLength(std::string_view text, std::size_t room) {
  if (text.size() <= room) return text.size();
  std::size_t kept = 0;
  while (kept < text.size()) {
    std::size_t length = 1;
    if (text[kept] == '\\') {
      const char kind = kept + 1 < text.size() ? text[kept + 1] : '\\';
      length = kind == 'x' ? 4 : kind == 'u' ? 6 : 2;
    } else {
      while (kept + length < text.size() && (text[kept + length] & 0xC0) == 0x80) ++length;
    }
    if (kept + length > room) break;
    kept += length;
  }
  return kept;
}

}  // namespace

std::string diagnosticText(std::string_view message) {
  std::string text;
  text.reserve(message.size());
  while (!message.empty()) {
    const CodePoint point = decodeUtf8(message);
    if (point.length == 0) {
      appendHex(text, "\\x", static_cast<unsigned char>(message.front()), 2);
      message.remove_prefix(1);
      continue;
    }
    const char32_t value = point.value;
    if (value == '\\') {
      text += "\\\\";
    } else if (value == '\n') {
      text += "\\n";
    } else if (value == '\r') {
      text += "\\r";
    } else if (value == '\t') {
      text += "\\t";
    } else if (value < 0x20 || value == 0x7F) {
      appendHex(text, "\\x", value, 2);
    } else if ((value >= 0x80 && value <= 0x9F) || value == 0x2028 || value == 0x2029) {
      // C1 controls (NEL among them) and the separators end lines for some
      // readers.
      appendHex(text, "\\u", value, 4);
    } else {
      text.append(message.substr(0, point.length));
    }
    message.remove_prefix(point.length);
  }
  return text;
}

std::string fixLine(double latitude, double longitude, double accuracyMetres) {
  return formatDoubles(R"({"latitude":%.7f,"longitude":%.7f,"accuracyMetres":%.1f})", latitude,
                       longitude, accuracyMetres);
}

std::string permissionLine(std::string_view locationWord, std::string_view notificationWord) {
  std::string line = R"({"location":")";
  line += locationWord;
  line += R"(","notifications":")";
  line += notificationWord;
  line += R"("})";
  return line;
}

std::string fallbackLine(std::string_view locationWord) {
  return permissionLine(locationWord, "unknown");
}

void finish(std::string_view line, int code) {
  claimTheReportOrPark();
  // Never given back: no diagnostic starts once the report has.
  (void)diagnosticWrites.try_lock_for(diagnosticWriteGrace);
  std::string bytes(line);
  bytes += '\n';
  writeReport(bytes);
  // _exit, not exit: another thread may still be inside the runtime, and
  // running static destructors and atexit handlers under it could crash or
  // write after the report. The line is already in the kernel's hands.
  _exit(code);
}

void note(std::string_view message) {
  std::string text = diagnosticText(message);
  text.resize(cutLength(text, longestDiagnosticBytes - diagnosticPrefix.size() - 1));
  std::string line(diagnosticPrefix);
  line += text;
  line += '\n';
  const std::lock_guard writing(diagnosticWrites);
  if (reportBegun.load()) return;
  writeStandardError(line);
}

void exitAfter(double seconds, std::string line) {
  setLastResortLine(line);
  watchdogArmed.store(true);
  armDeadline(seconds, [line = std::move(line)] { finish(line, 1); });
}

void armStartGuard(double seconds) {
  armDeadline(seconds, [] {
    if (!watchdogArmed.load()) finishAtLastResort();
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
  _exit(1);
}

void prepareStandardStreams() {
  // A reader that has gone must turn a write into a failed write, not into a
  // SIGPIPE crash that the caller would read as exit status 141.
  std::signal(SIGPIPE, SIG_IGN);
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor, which is this one.
    const int opened = open("/dev/null", O_RDWR);
    if (opened != descriptor && opened >= 0) close(opened);
  }
  static std::atomic<bool> diverted{false};
  if (!diverted.exchange(true)) divertStandardError();
}

int diagnosticDescriptor() { return diagnostics.load(); }

}  // namespace orvane
