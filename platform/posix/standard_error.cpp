#include "platform/posix/standard_error.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace orvane::posix {

std::string diagnosticWritableNow(int descriptor, std::string_view line) {
  if (line.empty()) return {};
  pollfd standardError{descriptor, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&standardError, 1, 0);
  } while (ready < 0 && errno == EINTR);
  // A reader that never reads must not hold up the run: the line is dropped.
  if (ready != 1 || (standardError.revents & POLLOUT) == 0) return {};
  // A write of up to PIPE_BUF bytes to a pipe that polls writable goes
  // through whole without waiting; anything longer is cut to that size.
  if (line.size() <= PIPE_BUF) return std::string(line);
  std::string piece(line.substr(0, PIPE_BUF - 1));
  piece += '\n';
  return piece;
}

}  // namespace orvane::posix
