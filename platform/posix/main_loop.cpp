// The main loop: timed work in due order, and the watched descriptors polled
// between it.
#include "platform/posix/main_loop.h"

#include <poll.h>

#include <algorithm>
#include <limits>

#include "platform/posix/delay.h"
#include "platform/posix/wait.h"

namespace orvane::posix {

MainLoop& mainLoop() {
  static MainLoop loop;
  return loop;
}

MainLoop::Clock::duration durationOf(double seconds) {
  using Seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<MainLoop::Clock::duration>(
      Seconds(saturatedDelaySeconds(seconds)));
}

void MainLoop::schedule(Clock::time_point due, std::function<void()> work) {
  queue.push(Scheduled{due, nextOrder++, std::move(work)});
}

void MainLoop::scheduleAfter(double seconds, std::function<void()> work) {
  schedule(Clock::now() + durationOf(seconds), std::move(work));
}

MainLoop::WatchId MainLoop::watch(std::function<WatchState()> state, std::function<void()> ready) {
  const WatchId id = nextWatch++;
  watches.emplace(id, Watch{std::move(state), std::move(ready)});
  return id;
}

void MainLoop::unwatch(WatchId id) { watches.erase(id); }

int pollMilliseconds(MainLoop::Clock::time_point due) {
  if (due == MainLoop::Clock::time_point::max()) return -1;
  const auto remaining = due - MainLoop::Clock::now();
  if (remaining <= MainLoop::Clock::duration::zero()) return 0;
  // Rounded up, so the wait never ends before the due time.
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  return milliseconds > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                        : static_cast<int>(milliseconds);
}

void MainLoop::waitUntil(Clock::time_point due) {
  std::vector<WatchId> ids;
  std::vector<pollfd> descriptors;
  std::vector<Clock::time_point> dues;
  for (const auto& [id, watch] : watches) {
    const WatchState state = watch.state();
    ids.push_back(id);
    descriptors.push_back(pollfd{state.descriptor, state.events, 0});
    dues.push_back(state.due);
    due = std::min(due, state.due);
  }
  const int ready = waitForEvents(descriptors, due);
  if (ready < 0) return;  // interrupted: the caller looks again
  const Clock::time_point now = Clock::now();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (descriptors[i].revents == 0 && dues[i] > now) continue;
    // An earlier watch's callback may have removed this one.
    const auto found = watches.find(ids[i]);
    if (found == watches.end()) continue;
    // A copy: the callback may unwatch itself.
    const std::function<void()> callback = found->second.ready;
    callback();
  }
}

void MainLoop::run() {
  for (;;) {
    const Clock::time_point due = queue.empty() ? Clock::time_point::max() : queue.top().due;
    if (queue.empty() || Clock::now() < due) {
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
