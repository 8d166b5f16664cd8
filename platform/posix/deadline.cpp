// The deadline waits on a thread of its own: the main thread can be held for
// any length of time inside a platform's synchronous call, or by a callback
// with much to do, and a deadline served by the main loop would fire only
// once it is free. An absolute wait on the monotonic clock comes back at its
// moment whatever interrupted it, and carries no slack beyond the thread's
// timer slack (50 microseconds by default on Linux).
#include "platform/posix/deadline.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/posix/delay.h"
#include "platform/posix/main_loop.h"

namespace orvane::posix {
namespace {

timespec monotonicMomentAfter(double seconds) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  constexpr long long perSecond = 1'000'000'000;
  const long long delay = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::duration<double>(saturatedDelaySeconds(seconds)))
                              .count();
  const long long nanoseconds = now.tv_nsec + delay % perSecond;
  timespec moment{};
  moment.tv_sec = now.tv_sec + static_cast<time_t>(delay / perSecond + nanoseconds / perSecond);
  moment.tv_nsec = static_cast<long>(nanoseconds % perSecond);
  return moment;
}

}  // namespace

void callOnOwnThreadAfter(double seconds, std::function<void()> expire) {
  const timespec moment = monotonicMomentAfter(seconds);
  try {
    std::thread([moment, expire] {
      // Errors other than an interruption are for arguments this moment
      // never has.
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &moment, nullptr) == EINTR) {
      }
      expire();
    }).detach();
  } catch (const std::system_error&) {
    // Late behind a held main thread, but never lost.
    mainLoop().scheduleAfter(seconds, std::move(expire));
  }
}

}  // namespace orvane::posix
