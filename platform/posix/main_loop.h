// A single-threaded main event loop on a monotonic clock, shared by the POSIX
// platform layers. Timed work runs on the thread that calls run(), in the
// order of its due times, ties in the order it was scheduled. Between timed
// work the loop also waits on watched file descriptors.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <queue>
#include <vector>

namespace orvane::posix {

class MainLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // Only the main thread may schedule.
  void schedule(Clock::time_point due, std::function<void()> work);
  void scheduleAfter(double seconds, std::function<void()> work);

  // What a watch waits for, asked afresh before every wait, since a
  // connection's wishes change with what it has queued.
  struct WatchState {
    int descriptor = -1;
    short events = 0;                                  // as poll() takes them
    Clock::time_point due = Clock::time_point::max();  // when to be called regardless
  };
  using WatchId = std::uint64_t;

  // Only the main thread may watch. `ready` is called on the loop's thread
  // when the descriptor has one of the events, or once the due time has come.
  WatchId watch(std::function<WatchState()> state, std::function<void()> ready);
  // Safe from inside any callback, the watch's own `ready` included.
  void unwatch(WatchId id);

  // Runs due work until the process ends; waits forever once nothing is
  // left to run or watch.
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

  struct Watch {
    std::function<WatchState()> state;
    std::function<void()> ready;
  };

  // Waits until `due`, or until a watch is ready, and calls the ready ones.
  void waitUntil(Clock::time_point due);

  std::priority_queue<Scheduled, std::vector<Scheduled>, RunsLater> queue;
  std::uint64_t nextOrder = 0;
  std::map<WatchId, Watch> watches;
  WatchId nextWatch = 0;
};

MainLoop& mainLoop();

// `seconds` as a clock duration, saturated so that huge values still mean
// "far in the future".
MainLoop::Clock::duration durationOf(double seconds);

// The timeout poll() takes to wait until `due`, never less: -1 (no end) for
// Clock::time_point::max().
int pollMilliseconds(MainLoop::Clock::time_point due);

}  // namespace orvane::posix
