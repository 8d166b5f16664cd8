// Moments of the main loop's clock on Linux's CLOCK_MONOTONIC, for the calls
// that take an absolute time there.
#pragma once

#include <time.h>

#include "platform/posix/main_loop.h"

namespace orvane::posix {

// `due` as a moment of CLOCK_MONOTONIC, or false when the clock cannot be
// read. The time left until `due` is carried over rather than the two clocks
// taken for one: read in this order, the moment can only come later. A `due`
// that has passed is now.
bool monotonicMomentOf(MainLoop::Clock::time_point due, timespec& moment);

}  // namespace orvane::posix
