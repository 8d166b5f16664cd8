// Sleeping on systems without clock_nanosleep() (macOS, where the stand-in
// runs for the tests): the C++ library's sleep on the steady clock, which
// goes on sleeping after an interruption until the time has come.
#include <thread>

#include "platform/posix/sleep_until.h"

namespace orvane::posix {

void sleepUntil(MainLoop::Clock::time_point due) { std::this_thread::sleep_until(due); }

}  // namespace orvane::posix
