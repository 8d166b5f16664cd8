// The watchdog thread's one blocking call. The build picks the
// implementation for the system.
#pragma once

#include "platform/posix/main_loop.h"

namespace orvane::posix {

// Returns once `due` has come, whatever signals interrupt the wait.
void sleepUntil(MainLoop::Clock::time_point due);

}  // namespace orvane::posix
