// The main loop's steady clock carried over to CLOCK_MONOTONIC.
#include "platform/posix/monotonic_time.h"

#include <algorithm>
#include <chrono>

namespace orvane::posix {

bool monotonicMomentOf(MainLoop::Clock::time_point due, timespec& moment) {
  const auto left =
      std::max(std::chrono::nanoseconds::zero(),
               std::chrono::duration_cast<std::chrono::nanoseconds>(due - MainLoop::Clock::now()));
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  constexpr long long perSecond = 1'000'000'000;
  const long long nanoseconds = now.tv_nsec + left.count() % perSecond;
  moment.tv_sec =
      now.tv_sec + static_cast<time_t>(left.count() / perSecond + nanoseconds / perSecond);
  moment.tv_nsec = static_cast<long>(nanoseconds % perSecond);
  return true;
}

}  // namespace orvane::posix
