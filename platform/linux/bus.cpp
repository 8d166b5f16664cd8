#include "platform/linux/bus.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

namespace orvane::linuxplatform {
namespace {

using Clock = posix::MainLoop::Clock;

// sd-bus states its timeouts as absolute microseconds of CLOCK_MONOTONIC.
Clock::time_point fromMonotonicMicroseconds(std::uint64_t usec) {
  if (usec == std::numeric_limits<std::uint64_t>::max()) return Clock::time_point::max();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t nowUsec = static_cast<std::uint64_t>(now.tv_sec) * 1000000 +
                                static_cast<std::uint64_t>(now.tv_nsec) / 1000;
  if (usec <= nowUsec) return Clock::now();
  return Clock::now() + std::chrono::microseconds(usec - nowUsec);
}

}  // namespace

BusConnection::~BusConnection() {
  if (watched) posix::mainLoop().unwatch(watchId);
  // Closing drops the pending calls and their callbacks with them.
  if (bus != nullptr) sd_bus_close_unref(bus);
}

int BusConnection::open() { return sd_bus_open_system(&bus); }

posix::MainLoop::WatchState BusConnection::watchState() const {
  posix::MainLoop::WatchState state;
  state.descriptor = sd_bus_get_fd(bus);
  const int events = sd_bus_get_events(bus);
  // A connection that cannot say what it waits for is processed at once,
  // which reports its failure.
  if (state.descriptor < 0 || events < 0) {
    state.descriptor = -1;
    state.due = Clock::now();
    return state;
  }
  state.events = static_cast<short>(events);
  std::uint64_t timeout = 0;
  if (sd_bus_get_timeout(bus, &timeout) >= 0) state.due = fromMonotonicMicroseconds(timeout);
  return state;
}

void BusConnection::processInLoop() {
  int result;
  // One message per call; the callbacks run inside and may end the process.
  while ((result = sd_bus_process(bus, nullptr)) > 0) {
  }
  if (result >= 0) return;
  posix::mainLoop().unwatch(watchId);
  watched = false;
  if (onLost) onLost(-result);
}

void BusConnection::attachToMainLoop(std::function<void(int error)> lost) {
  onLost = std::move(lost);
  watched = true;
  watchId = posix::mainLoop().watch([this] { return watchState(); }, [this] { processInLoop(); });
}

bool BusConnection::processUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  for (;;) {
    int result;
    while ((result = sd_bus_process(bus, nullptr)) > 0) {
      if (done()) return true;
    }
    if (result < 0) return false;
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    const posix::MainLoop::WatchState state = watchState();
    pollfd descriptor{state.descriptor, state.events, 0};
    if (poll(&descriptor, 1, posix::pollMilliseconds(std::min(deadline, state.due))) < 0 &&
        errno != EINTR)
      return false;
  }
}

std::string describe(const sd_bus_error* error) {
  std::string text = error->name != nullptr ? error->name : "unnamed error";
  if (error->message != nullptr) {
    text += ": ";
    text += error->message;
  }
  return text;
}

}  // namespace orvane::linuxplatform
