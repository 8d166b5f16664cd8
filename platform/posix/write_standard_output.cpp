// The report line's write to standard output, for every layer: in as many
// writes as the pipe takes, waiting a bounded time for room.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "app/application_shell.h"

namespace orvane {
namespace {

// How long the report line may wait for room in a standard output that its
// reader does not empty. Past this the line is dropped and the run still ends
// with its own status.
constexpr int reportWriteGraceMilliseconds = 2000;

}  // namespace

void writeStandardOutput(std::string_view bytes) {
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

}  // namespace orvane
