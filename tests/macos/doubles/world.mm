#include "tests/macos/doubles/world.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#import <AppKit/AppKit.h>
#include "app/report.h"

#include "tests/macos/doubles/doubles.h"

#include <dispatch/dispatch.h>

namespace orvane::macos::doubles {
namespace {

constexpr int unusableScriptStatus = 2;

struct FaultName {
  const char* name;
  Fault fault;
};

constexpr FaultName faultNames[] = {
    {"raise-in-callback", Fault::raiseInCallback},
    {"raise-on-notification-queue", Fault::raiseOnNotificationQueue},
    {"raise-before-loop", Fault::raiseBeforeLoop},
    {"throw-before-loop", Fault::throwBeforeLoop},
    {"run-returns", Fault::runReturns},
    {"plain-application-first", Fault::plainApplicationFirst},
    {"no-timer-source", Fault::noTimerSource},
    {"log-to-descriptor-2", Fault::logToDescriptorTwo},
};

Fault faultFromEnvironment() {
  const char* named = std::getenv("ORVANE_DOUBLES_FAULT");
  if (named == nullptr || *named == '\0') return Fault::none;
  for (const FaultName& known : faultNames) {
    if (std::strcmp(named, known.name) == 0) return known.fault;
  }
  note(std::string("stand-in: cannot use ORVANE_DOUBLES_FAULT \"") + named + "\"");
  std::exit(unusableScriptStatus);
}

// CoreFoundation runs the main queue's blocks from the main run loop when
// the queue's descriptor polls readable; so does this loop. Reading the
// descriptor first clears it for the next wake-up.
void serveTheMainQueue() {
  const dispatch_runloop_handle_t handle = _dispatch_get_main_queue_handle_4CF();
  mainRunLoop().watch(
      [handle] {
        return posix::MainLoop::WatchState{handle, POLLIN};
      },
      [handle] {
        eventfd_t ignored = 0;
        (void)eventfd_read(handle, &ignored);
        _dispatch_main_queue_callback_4CF(nullptr);
      });
}

}  // namespace

World& world() {
  static World state;
  return state;
}

posix::MainLoop& mainRunLoop() { return posix::mainLoop(); }

void install() {
  World& state = world();
  state.scenario = standin::scenarioFromEnvironment();
  state.fault = faultFromEnvironment();
  state.locationStatus.store(state.scenario.location);
  serveTheMainQueue();
  scheduleLocationEvents();
  // As a framework that asks for the application object before the layer
  // does.
  if (state.fault == Fault::plainApplicationFirst) (void)[NSApplication sharedApplication];
  state.installed.store(true);
}

void trace(std::string_view text) {
  const World& state = world();
  if (!state.installed.load()) return;
  if (state.fault == Fault::logToDescriptorTwo) {
    // As CoreFoundation copies NSLog's lines to a descriptor 2 that is a
    // pipe, and with the helper's own prefix, which must not pass for one of
    // its diagnostics.
    const std::string line = "[orvane-helper] a framework logs at " + std::string(text) + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
  }
  if (state.scenario.trace) note("stand-in: " + std::string(text));
}

void waitOutQueryDelay() {
  const double delay = world().scenario.queryDelay;
  if (delay > 0) std::this_thread::sleep_for(posix::durationOf(delay));
}

void raiseException(const char* name, const char* reason) {
  [[NSException exceptionWithName:[NSString orvane_stringWithBytes:name]
                           reason:[NSString orvane_stringWithBytes:reason]
                         userInfo:nil] raise];
  __builtin_unreachable();
}

}  // namespace orvane::macos::doubles
