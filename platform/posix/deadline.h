// The watchdog's timer, shared by the layers built on the POSIX main loop.
#pragma once

#include <functional>

#include "platform/posix/main_loop.h"

namespace orvane::posix {

// Calls `expire` once, `seconds` from now on the main loop's monotonic
// clock, in a way that no work on the main thread can hold up: on Linux from
// the handler of a POSIX timer's signal, which interrupts whichever thread
// the signal reaches wherever it is, so `expire` must be async-signal-safe;
// elsewhere, or should the system refuse a timer, from a thread of its own
// (callOnOwnThreadAt()). The deadline is taken when this is called. Call it
// on the main thread.
void callAtDeadline(double seconds, std::function<void()> expire);

// Calls `expire` once at `due`, from a thread of its own that does nothing
// but wait for that moment. Should the system refuse a thread, the main loop
// carries the call instead, late behind a held main thread but never lost.
// Call it on the main thread.
void callOnOwnThreadAt(MainLoop::Clock::time_point due, std::function<void()> expire);

}  // namespace orvane::posix
