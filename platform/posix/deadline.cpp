// A deadline on a thread of its own: the main thread can be held for any
// length of time inside a platform's synchronous call, or by a callback with
// much to do, and a deadline served by the main loop would fire only once it
// is free.
#include "platform/posix/deadline.h"

#include <system_error>
#include <thread>
#include <utility>

#include "platform/posix/sleep_until.h"

namespace orvane::posix {

void callOnOwnThreadAt(MainLoop::Clock::time_point due, std::function<void()> expire) {
  try {
    std::thread([due, expire] {
      sleepUntil(due);
      expire();
    }).detach();
  } catch (const std::system_error&) {
    mainLoop().schedule(due, std::move(expire));
  }
}

}  // namespace orvane::posix
