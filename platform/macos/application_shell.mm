// The application shell on AppKit and Foundation's main run loop, and the
// watchdog's timer on libdispatch.
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

#include "app/application_shell.h"
#include "app/report.h"
#include "platform/macos/exception_backstop.h"
#include "platform/posix/delay.h"

// NSApplication catches an exception raised on the main thread inside its
// event loop and hands it to reportException:, which by default only logs it
// and goes on, so a run whose callback raised would wait out its whole
// deadline for nothing, and AppKit's log line would be lost with descriptor
// 2. Here the exception ends the run at once, as one that nothing catches
// does.
@interface OrvaneApplication : NSApplication
@end

@implementation OrvaneApplication

- (void)reportException:(NSException*)exception {
  orvane::macos::endTheRunOnException(exception.name.UTF8String, exception.reason.UTF8String);
}

@end

// The application's delegate. Without one, [NSApp run] on macOS 14 and later
// logs a warning that secure coding is not enabled for restorable state. The
// helper restores no state at all, so it may well say that it supports the
// secure kind.
@interface OrvaneApplicationDelegate : NSObject <NSApplicationDelegate>
@end

@implementation OrvaneApplicationDelegate

- (BOOL)applicationSupportsSecureRestorableState:(NSApplication*)application {
  return YES;
}

@end

namespace orvane {
namespace {

// A helper with no window is what App Nap is made for, and a napping process
// has its timers put off: the watchdog could end the run long after its
// bound. Work marked as user-initiated is kept out of App Nap. The system may
// still sleep; the process ends before the activity would need ending.
void keepOutOfAppNap() {
  static id<NSObject> activity = [[NSProcessInfo processInfo]
      beginActivityWithOptions:NSActivityUserInitiatedAllowingIdleSystemSleep
                        reason:@"answering the application that started it"];
  (void)activity;
}

// Runs the main run loop for the rest of the process. The main queue, which
// carries the notification answer, is served on the main thread by that
// loop. The loop returns at once when it has no source of its
// own, so it gets a port no one sends to. dispatch_main() would serve the
// queue too, but Apple rules it out in a program that has run the loop.
[[noreturn]] void runTheMainRunLoopForever() {
  NSRunLoop* loop = [NSRunLoop mainRunLoop];
  [loop addPort:[NSPort port] forMode:NSDefaultRunLoopMode];
  for (;;) [loop runMode:NSDefaultRunLoopMode beforeDate:[NSDate distantFuture]];
}

// The application object, made as an OrvaneApplication: the first to ask
// for the shared application decides its class. Should anything in the
// process have made a plain NSApplication before, its event loop would log an
// exception in a callback and go on, and the run would wait out its deadline;
// the diagnostic says so.
NSApplication* applicationThatEndsTheRunOnExceptions() {
  NSApplication* application = [OrvaneApplication sharedApplication];
  if (![application isKindOfClass:[OrvaneApplication class]]) {
    note("error: the application object is not an OrvaneApplication: an exception in its event "
         "loop will not end the run");
  }
  return application;
}

class AppKitApplication final : public Application {
 public:
  AppKitApplication()
      : application(applicationThatEndsTheRunOnExceptions()),
        delegate([[OrvaneApplicationDelegate alloc] init]) {
    // The application holds its delegate weakly; this object holds it for
    // the whole run.
    application.delegate = delegate;
  }

  void setActivationPolicy(int policy) override {
    [application setActivationPolicy:static_cast<NSApplicationActivationPolicy>(policy)];
  }

  [[noreturn]] void run() override {
    keepOutOfAppNap();
    [application run];
    // Should it come back ([NSApp stop:]), the run still ends with its own
    // line within its own bound.
    runTheMainRunLoopForever();
  }

 private:
  NSApplication* application;
  OrvaneApplicationDelegate* delegate;
};

std::int64_t nanosecondsOf(double seconds) {
  return static_cast<std::int64_t>(posix::saturatedDelaySeconds(seconds) * NSEC_PER_SEC);
}

// How late the watchdog may fire. dispatch_after() would leave the leeway to
// the system, a tenth of the delay, and macOS coalesces timers within it, the
// more so for a process in the background: a 120-second wait could end 12
// seconds late, past the point where the caller gives up on the helper.
constexpr std::uint64_t watchdogLeewayNanoseconds = NSEC_PER_MSEC;

}  // namespace

Application& sharedApplication() {
  static AppKitApplication application;
  return application;
}

void runMainRunLoop() {
  keepOutOfAppNap();
  runTheMainRunLoopForever();
}

void armDeadline(double seconds, std::function<void()> expire) {
  // A one-shot timer source with a leeway of our own, kept to strictly.
  // DISPATCH_TIME_NOW counts on the monotonic clock, not the wall clock.
  // Not on the main queue: the main thread can be held for any length of
  // time by CoreLocation's synchronous questions (locationServicesEnabled,
  // authorizationStatus, which CoreLocation itself warns may make the main
  // thread unresponsive) and by whatever callback is running, and a timer
  // there would fire only once the thread is free. A global queue runs the
  // handler on a thread of the system's pool at its time, with the quality
  // of service of the queue, user-initiated; the activity that keeps the
  // helper out of App Nap gives the handler none.
  dispatch_source_t timer =
      dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, DISPATCH_TIMER_STRICT,
                             dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0));
  if (timer == nullptr) {
    // libdispatch may refuse a source; a thread of its own then waits.
    const auto due =
        std::chrono::steady_clock::now() + std::chrono::nanoseconds(nanosecondsOf(seconds));
    std::thread([due, expire = std::move(expire)] {
      std::this_thread::sleep_until(due);
      expire();
    }).detach();
    return;
  }
  dispatch_source_set_timer(timer, dispatch_time(DISPATCH_TIME_NOW, nanosecondsOf(seconds)),
                            DISPATCH_TIME_FOREVER, watchdogLeewayNanoseconds);
  // The handler holds the timer until it has fired; cancelling lets both go.
  dispatch_source_set_event_handler(timer, ^{
    dispatch_source_cancel(timer);
    expire();
  });
  dispatch_activate(timer);
}

}  // namespace orvane
