// Sleeping on Linux: an absolute wait on CLOCK_MONOTONIC, which comes back at
// its moment however often a signal interrupts it, and is stretched by no
// more than the thread's timer slack (50 microseconds unless lowered).
#include <time.h>

#include <cerrno>
#include <thread>

#include "platform/posix/monotonic_time.h"
#include "platform/posix/sleep_until.h"

namespace orvane::posix {

void sleepUntil(MainLoop::Clock::time_point due) {
  timespec moment{};
  if (!monotonicMomentOf(due, moment)) {
    std::this_thread::sleep_until(due);
    return;
  }
  // Any error but an interruption is for a moment this never is.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &moment, nullptr) == EINTR) {
  }
}

}  // namespace orvane::posix
