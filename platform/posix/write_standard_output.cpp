// The report line's write to standard output, for every layer: in as many
// writes as the pipe takes, waiting a bounded time for room.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "app/application_shell.h"

namespace orvane {
namespace {

// How long the report line may wait for room in a standard output that its
// reader does not empty. Past this the line is dropped and the run still ends
// with its own status.
constexpr std::chrono::milliseconds reportWriteGrace{2000};

}  // namespace

// Async-signal-safe: poll(), write() and the clock, no lock and no
// allocation.
void writeStandardOutput(std::string_view bytes) {
  // One grace for the whole line: a signal that cuts a wait short must not
  // start it anew.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + reportWriteGrace;
  while (!bytes.empty()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd standardOutput{STDOUT_FILENO, POLLOUT, 0};
    const int ready = poll(&standardOutput, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (standardOutput.revents & POLLOUT) == 0) return;
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace orvane
