// Diagnostics drop a line rather than wait, and fit in PIPE_BUF bytes.
#include "platform/posix/standard_error.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "app/application_shell.h"

namespace orvane {

// A pipe takes a write of at most PIPE_BUF bytes whole or not at all, so
// that lines from several writers never tear.
std::size_t longestDiagnosticLine() { return PIPE_BUF; }

namespace posix {

bool diagnosticWritableNow(int descriptor) {
  pollfd standardError{descriptor, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&standardError, 1, 0);
  } while (ready < 0 && errno == EINTR);
  // A reader that never reads must not hold up the run: the line is dropped.
  // A write of up to PIPE_BUF bytes to a pipe that polls writable goes
  // through whole without waiting.
  return ready == 1 && (standardError.revents & POLLOUT) != 0;
}

}  // namespace posix
}  // namespace orvane
