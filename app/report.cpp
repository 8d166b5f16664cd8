#include "app/report.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "app/application_shell.h"
#include "app/c_locale.h"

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

void parkForever() {
  for (;;) pause();
}

}  // namespace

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
  // Taken once for the whole process and never given back: whoever takes it
  // writes the only report line, and everyone else stays out of the way until
  // the process is gone.
  static std::atomic_flag reportBegun = ATOMIC_FLAG_INIT;
  if (reportBegun.test_and_set()) parkForever();

  std::string bytes(line);
  bytes += '\n';
  writeReport(bytes);
  // _exit, not exit: another thread may still be inside the runtime, and
  // running static destructors and atexit handlers under it could crash or
  // write after the report. The line is already in the kernel's hands.
  _exit(code);
}

void note(std::string_view message) {
  std::string line(diagnosticPrefix);
  line += message;
  line += '\n';
  writeStandardError(line);
}

void exitAfter(double seconds, std::string line) {
  dispatchAfterOnMainQueue(seconds, [line = std::move(line)] { finish(line, 1); });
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
}

}  // namespace orvane
