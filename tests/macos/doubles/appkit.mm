// The AppKit classes the macOS layer uses, as Apple's AppKit reference
// describes them.
#import <AppKit/AppKit.h>

#include <unistd.h>

#include <string>
#include <system_error>

#include "tests/macos/doubles/doubles.h"
#include "tests/macos/doubles/world.h"

using orvane::macos::doubles::Fault;
using orvane::macos::doubles::trace;
using orvane::macos::doubles::world;

@implementation NSResponder
@end

namespace {

NSApplication* sharedApplicationObject = nil;

}  // namespace

@implementation NSApplication {
  __weak id<NSApplicationDelegate> _delegate;
}

// Apple's NSApplication reference (sharedApplication, NSApp): the first call
// creates the application object, of the class it is sent to, and every
// later call returns that object.
+ (NSApplication*)sharedApplication {
  trace("sharedApplication");
  if (sharedApplicationObject == nil) sharedApplicationObject = [[self alloc] init];
  return sharedApplicationObject;
}

- (id<NSApplicationDelegate>)delegate {
  return _delegate;
}

- (void)setDelegate:(id<NSApplicationDelegate>)delegate {
  _delegate = delegate;
}

- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy {
  trace("setActivationPolicy " + std::to_string(static_cast<long>(activationPolicy)));
  switch (world().fault) {
    case Fault::raiseBeforeLoop:
      orvane::macos::doubles::raiseException("NSInternalInconsistencyException",
                                             "raised by the AppKit double before the event loop");
    case Fault::throwBeforeLoop:
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "thrown by the AppKit double before the event loop");
    default:
      return YES;
  }
}

// Apple's Exception Programming Topics ("Controlling a Program's Response to
// Exceptions"): NSApplication catches the exceptions raised on the main
// thread in its event loop, so they do not reach the uncaught-exception
// handler; each goes to reportException:, and the loop goes on.
- (void)run {
  trace("applicationRun");
  if (world().fault == Fault::runReturns) return;
  for (;;) {
    @try {
      orvane::macos::doubles::mainRunLoop().run();
    } @catch (NSException* exception) {
      [self reportException:exception];
    }
  }
}

// The NSApplication reference: the base implementation logs the exception,
// through NSLog, which CoreFoundation copies to descriptor 2.
- (void)reportException:(NSException*)exception {
  const std::string line = std::string("*** an exception was caught in the event loop: ") +
                           exception.name.UTF8String + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
}

@end
