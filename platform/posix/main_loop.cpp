#include "platform/posix/main_loop.h"

#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace orvane::posix {

MainLoop& mainLoop() {
  static MainLoop loop;
  return loop;
}

MainLoop::Clock::duration durationOf(double seconds) {
  using Seconds = std::chrono::duration<double>;
  // A year is beyond any wait the helper has; it keeps the arithmetic finite.
  constexpr double limit = 365.0 * 24 * 3600;
  if (!(seconds > 0)) return MainLoop::Clock::duration::zero();
  return std::chrono::duration_cast<MainLoop::Clock::duration>(Seconds(std::fmin(seconds, limit)));
}

void MainLoop::schedule(Clock::time_point due, std::function<void()> work) {
  queue.push(Scheduled{due, nextOrder++, std::move(work)});
}

void MainLoop::scheduleAfter(double seconds, std::function<void()> work) {
  schedule(Clock::now() + durationOf(seconds), std::move(work));
}

void MainLoop::waitUntil(Clock::time_point due) {
  const auto remaining = due - Clock::now();
  if (remaining <= Clock::duration::zero()) return;
  // Rounded up, so the wait never ends before the due time.
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  const int timeout = milliseconds > std::numeric_limits<int>::max()
                          ? std::numeric_limits<int>::max()
                          : static_cast<int>(milliseconds);
  poll(nullptr, 0, timeout);
}

void MainLoop::run() {
  for (;;) {
    if (queue.empty()) {
      pause();
      continue;
    }
    const Clock::time_point due = queue.top().due;
    if (Clock::now() < due) {
      waitUntil(due);
      continue;
    }
    // Moved out before it runs: the work may schedule more work.
    std::function<void()> work = std::move(const_cast<Scheduled&>(queue.top()).work);
    queue.pop();
    work();
  }
}

}  // namespace orvane::posix
