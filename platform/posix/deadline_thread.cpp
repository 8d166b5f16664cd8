// The deadline on systems without POSIX timers that signal (macOS, where the
// stand-in runs for the tests): a thread of its own.
#include <utility>

#include "platform/posix/deadline.h"

namespace orvane::posix {

void callAtDeadline(double seconds, std::function<void()> expire) {
  callOnOwnThreadAt(MainLoop::Clock::now() + durationOf(seconds), std::move(expire));
}

}  // namespace orvane::posix
