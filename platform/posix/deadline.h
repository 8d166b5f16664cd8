// The watchdog's timer on POSIX systems with clock_nanosleep(), shared by the
// layers that run on Linux.
#pragma once

#include <functional>

namespace orvane::posix {

// Calls `expire` once, `seconds` from now on CLOCK_MONOTONIC, from a thread of
// its own that does nothing but wait for that moment. The deadline is taken
// when this is called. Should the system refuse a thread, the main loop
// carries the call instead.
void callOnOwnThreadAfter(double seconds, std::function<void()> expire);

}  // namespace orvane::posix
