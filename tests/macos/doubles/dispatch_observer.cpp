// What the doubles see of the layer's calls into the real libdispatch and
// into the core, through the linker's --wrap: a timer armed, which the
// scenario traces as a delayed call, a timer source that libdispatch may
// refuse, and the moment the entry begins, where the stand-in reads its
// scenario too.
#include <dispatch/dispatch.h>

#include <cinttypes>
#include <cstdint>

#include "app/c_locale.h"
#include "tests/macos/doubles/world.h"

namespace doubles = orvane::macos::doubles;

namespace {

// The delay of the latest dispatch_time() from now on this thread, and the
// time it gave: the layer hands that time straight to its timer.
struct LatestDelay {
  dispatch_time_t when = 0;
  std::int64_t nanoseconds = 0;
};
thread_local LatestDelay latestDelay;

}  // namespace

extern "C" {

dispatch_time_t __real_dispatch_time(dispatch_time_t when, int64_t delta);
void __real_dispatch_source_set_timer(dispatch_source_t source, dispatch_time_t start,
                                      uint64_t interval, uint64_t leeway);
dispatch_source_t __real_dispatch_source_create(dispatch_source_type_t type, uintptr_t handle,
                                                uintptr_t mask, dispatch_queue_t queue);

dispatch_time_t __wrap_dispatch_time(dispatch_time_t when, int64_t delta) {
  const dispatch_time_t time = __real_dispatch_time(when, delta);
  if (when == DISPATCH_TIME_NOW) latestDelay = {time, delta};
  return time;
}

void __wrap_dispatch_source_set_timer(dispatch_source_t source, dispatch_time_t start,
                                      uint64_t interval, uint64_t leeway) {
  if (start == latestDelay.when) {
    doubles::trace("dispatchAfter " +
                   orvane::formatDouble("%g", static_cast<double>(latestDelay.nanoseconds) / 1e9));
  }
  __real_dispatch_source_set_timer(source, start, interval, leeway);
}

// Apple's Dispatch reference, dispatch_source_create: a new source, or NULL
// where it could not be created.
dispatch_source_t __wrap_dispatch_source_create(dispatch_source_type_t type, uintptr_t handle,
                                                uintptr_t mask, dispatch_queue_t queue) {
  if (type == DISPATCH_SOURCE_TYPE_TIMER && doubles::world().installed.load() &&
      doubles::world().fault == doubles::Fault::noTimerSource) {
    return nullptr;
  }
  return __real_dispatch_source_create(type, handle, mask, queue);
}

// orvane::entry(int, const char* const*)
[[noreturn]] void __real__ZN6orvane5entryEiPKPKc(int argc, const char* const* argv);

[[noreturn]] void __wrap__ZN6orvane5entryEiPKPKc(int argc, const char* const* argv) {
  doubles::install();
  __real__ZN6orvane5entryEiPKPKc(argc, argv);
}
}
