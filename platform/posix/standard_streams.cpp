// The standard descriptors set up for the run: /dev/null behind closed ones,
// SIGPIPE ignored, the diagnostics moved off descriptor 2, and silenced once
// the report has begun.
#include "platform/posix/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "app/application_shell.h"

namespace orvane::posix {
namespace {

std::atomic<int> diagnostics{STDERR_FILENO};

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

}  // namespace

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

}  // namespace orvane::posix

namespace orvane {

// open() and dup2() are async-signal-safe. A descriptor that cannot be had
// leaves the diagnostics where they were: the report's grace still stands.
void silenceStandardError() {
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere < 0) return;
  const int descriptor = posix::diagnosticDescriptor();
  if (nowhere != descriptor) {
    while (dup2(nowhere, descriptor) < 0 && errno == EINTR) {
    }
    close(nowhere);
  }
}

}  // namespace orvane
