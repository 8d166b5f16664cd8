#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/application_shell.h"

namespace orvane {

void writeStandardError(std::string_view bytes) {
  if (bytes.empty()) return;
  // A write of up to PIPE_BUF bytes to a pipe that polls writable goes
  // through whole without waiting; anything longer is cut to that size,
  // keeping its line feed, so that a line never waits and never tears.
  std::string_view piece = bytes.substr(0, PIPE_BUF);
  const bool cut = piece.size() < bytes.size();

  pollfd standardError{STDERR_FILENO, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&standardError, 1, 0);
  } while (ready < 0 && errno == EINTR);
  // A reader that never reads must not hold up the run: the line is dropped.
  if (ready != 1 || (standardError.revents & POLLOUT) == 0) return;

  if (!cut) {
    while (write(STDERR_FILENO, piece.data(), piece.size()) < 0 && errno == EINTR) {
    }
    return;
  }
  char line[PIPE_BUF];
  std::copy(piece.begin(), piece.end() - 1, line);
  line[PIPE_BUF - 1] = '\n';
  while (write(STDERR_FILENO, line, PIPE_BUF) < 0 && errno == EINTR) {
  }
}

}  // namespace orvane
