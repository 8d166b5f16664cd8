// The application shell on AppKit, Foundation's main run loop and
// libdispatch's main queue.
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "app/application_shell.h"

namespace orvane {
namespace {

class AppKitApplication final : public Application {
 public:
  AppKitApplication() : application([NSApplication sharedApplication]) {}

  void setActivationPolicy(int policy) override {
    [application setActivationPolicy:static_cast<NSApplicationActivationPolicy>(policy)];
  }

  void run() override { [application run]; }

 private:
  NSApplication* application;
};

std::int64_t nanosecondsOf(double seconds) {
  // A year is beyond any wait the helper has; it keeps the product finite.
  constexpr double limit = 365.0 * 24 * 3600;
  if (!(seconds > 0)) return 0;
  return static_cast<std::int64_t>(std::fmin(seconds, limit) * NSEC_PER_SEC);
}

}  // namespace

Application& sharedApplication() {
  static AppKitApplication application;
  return application;
}

void runMainRunLoop() {
  // The main queue counts as a source of the main run loop, so the loop
  // waits for the watchdog instead of returning at once.
  [[NSRunLoop mainRunLoop] run];
}

void dispatchAfterOnMainQueue(double seconds, std::function<void()> work) {
  // DISPATCH_TIME_NOW counts on the monotonic clock, not the wall clock.
  const dispatch_time_t due = dispatch_time(DISPATCH_TIME_NOW, nanosecondsOf(seconds));
  dispatch_after(due, dispatch_get_main_queue(), ^{
    work();
  });
}

}  // namespace orvane
