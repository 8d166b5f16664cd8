// A single-threaded main event loop on a monotonic clock, shared by the POSIX
// platform layers. Timed work runs on the thread that calls run(), in the
// order of its due times, ties in the order it was scheduled.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

namespace orvane::posix {

class MainLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // Only the main thread may schedule.
  void schedule(Clock::time_point due, std::function<void()> work);
  void scheduleAfter(double seconds, std::function<void()> work);

  // Runs due work until the process ends; waits forever once nothing is
  // left to run.
  [[noreturn]] void run();

 private:
  struct Scheduled {
    Clock::time_point due;
    std::uint64_t order;
    std::function<void()> work;
  };
  struct RunsLater {
    bool operator()(const Scheduled& a, const Scheduled& b) const {
      return a.due != b.due ? a.due > b.due : a.order > b.order;
    }
  };

  void waitUntil(Clock::time_point due);

  std::priority_queue<Scheduled, std::vector<Scheduled>, RunsLater> queue;
  std::uint64_t nextOrder = 0;
};

MainLoop& mainLoop();

// `seconds` as a clock duration, saturated so that huge values still mean
// "far in the future".
MainLoop::Clock::duration durationOf(double seconds);

}  // namespace orvane::posix
