#include "platform/posix/standard_error.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace orvane::posix {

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

}  // namespace orvane::posix
