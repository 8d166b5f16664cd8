// sd-bus connections to the system bus, driven by the main loop or waited on
// for a bounded time.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/posix/main_loop.h"

namespace orvane::linuxplatform {

// Owns one connection of its own, so that no two threads ever share one.
class BusConnection {
 public:
  BusConnection() = default;
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;
  ~BusConnection();

  // Connects to the system bus that DBUS_SYSTEM_BUS_ADDRESS names, or the
  // machine's. Returns 0 or a negative errno; a missing bus fails at once.
  // Authentication goes on later, as the connection is processed.
  int open();

  sd_bus* get() const { return bus; }

  // Lets the main loop process the connection. `lost` is called once, on the
  // main thread, should the connection fail; it is then no longer watched.
  void attachToMainLoop(std::function<void(int error)> lost);

  // Processes the connection on the calling thread until `done` says so or
  // `deadline` passes, whichever comes first. False when the deadline passed
  // or the connection failed first.
  bool processUntil(const std::function<bool()>& done,
                    std::chrono::steady_clock::time_point deadline);

 private:
  posix::MainLoop::WatchState watchState() const;
  void processInLoop();

  sd_bus* bus = nullptr;
  bool watched = false;
  posix::MainLoop::WatchId watchId = 0;
  std::function<void(int)> onLost;
};

// "NAME: message" for a failed call.
std::string describe(const sd_bus_error* error);

}  // namespace orvane::linuxplatform
