// Waiting on Linux: the due time is an absolute timer on the monotonic clock
// (a timerfd), polled beside the watched descriptors with no timeout of
// poll()'s own. poll()'s timeout would be rounded up to milliseconds and then
// stretched by the kernel's slack for poll and select, 0.1 % of the wait
// (20 ms at 20 s, up to 100 ms), which no prctl() lowers; a timerfd's
// expiry has no slack.
#include <sys/timerfd.h>

#include "platform/posix/monotonic_time.h"
#include "platform/posix/wait.h"

namespace orvane::posix {
namespace {

using Clock = MainLoop::Clock;

int timer() {
  // One for the whole process; only the main loop's thread waits.
  static const int descriptor = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  return descriptor;
}

// Arms the timer for `due`; false when the system refuses.
bool arm(int descriptor, Clock::time_point due) {
  itimerspec expiry{};
  if (!monotonicMomentOf(due, expiry.it_value)) return false;
  // Arming also clears an expiry left over from an earlier wait.
  return timerfd_settime(descriptor, TFD_TIMER_ABSTIME, &expiry, nullptr) == 0;
}

}  // namespace

int waitForEvents(std::vector<pollfd>& descriptors, Clock::time_point due) {
  const bool timed = due != Clock::time_point::max() && due > Clock::now();
  const int descriptor = timed ? timer() : -1;
  if (!timed || descriptor < 0 || !arm(descriptor, due)) {
    return poll(descriptors.data(), descriptors.size(), pollMilliseconds(due));
  }
  descriptors.push_back(pollfd{descriptor, POLLIN, 0});
  int ready = poll(descriptors.data(), descriptors.size(), -1);
  if (ready > 0 && descriptors.back().revents != 0) --ready;
  descriptors.pop_back();
  return ready;
}

}  // namespace orvane::posix
