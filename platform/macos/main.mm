#import <Foundation/Foundation.h>

#include <string>

#include "app/entry.h"
#include "app/report.h"
#include "platform/macos/exception_backstop.h"
#include "platform/posix/standard_streams.h"

namespace {

// CoreLocation's questions before the watchdog is armed (whether location
// services are on, the permission status) are synchronous round trips to the
// system's location daemon with no time limit of their own. A daemon that
// has not answered them in this long is not going to, and the caller is
// better told so than left waiting.
constexpr double questionsBeforeTheWatchdogSeconds = 10;

// An Objective-C exception that nothing catches ends up here (the runtime
// calls this before it would abort).
void endTheRunOnUncaughtException(NSException* exception) {
  orvane::macos::endTheRunOnException(exception.name.UTF8String, exception.reason.UTF8String);
}

}  // namespace

namespace orvane::macos {

void endTheRunOnException(const char* name, const char* reason) {
  // UTF8String is NULL for nil.
  note(std::string("error: uncaught exception ") + (name != nullptr ? name : "") + ": " +
       (reason != nullptr ? reason : ""));
  finishAtLastResort();
}

}  // namespace orvane::macos

int main(int argc, char** argv) {
  // Before any framework starts and can write to descriptor 2.
  orvane::posix::prepareStandardStreams();
  NSSetUncaughtExceptionHandler(&endTheRunOnUncaughtException);
  // Ends a run whose questions go unanswered with the line its watchdog would
  // write: a location run's timeout line, while a status report, whose
  // fallback line needs the first answer, ends with status 1 and no line.
  orvane::armStartGuard(questionsBeforeTheWatchdogSeconds);
  // The run ends inside the entry with an exit, so the pool is never drained;
  // it is there for the objects created before the event loop starts.
  @autoreleasepool {
    orvane::entry(argc, argv);
  }
}
