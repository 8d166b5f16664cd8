// The watchdog's timer, shared by the layers built on the POSIX main loop.
#pragma once

#include <functional>

namespace orvane::posix {

// Calls `expire` once, `seconds` from now on the main loop's monotonic clock,
// from a thread of its own that does nothing but wait for that moment. The
// deadline is taken when this is called. Should the system refuse a thread,
// the main loop carries the call instead. Call it on the main thread.
void callOnOwnThreadAfter(double seconds, std::function<void()> expire);

}  // namespace orvane::posix
