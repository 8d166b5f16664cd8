#import <Foundation/Foundation.h>

#include <string>

#include "app/entry.h"
#include "app/report.h"

namespace {

// CoreLocation's questions before the watchdog is armed (whether location
// services are on, the permission status) are synchronous round trips to the
// system's location daemon with no time limit of their own. A daemon that
// has not answered them in this long is not going to, and the caller is
// better told so than left waiting.
constexpr double questionsBeforeTheWatchdogSeconds = 10;

std::string textOf(NSString* text) {
  const char* utf8 = text.UTF8String;  // NULL for nil
  return utf8 != nullptr ? std::string(utf8) : std::string();
}

// An Objective-C exception that nothing catches ends up here (the runtime
// calls this before it would abort), and so, with
// NSApplicationCrashOnExceptions (application_shell.mm), does one raised in
// a callback of the event loop. The caller then reads the line the run's
// watchdog would have written, with its status, rather than a crash with no
// line; the diagnostic says what happened.
void endTheRunOnUncaughtException(NSException* exception) {
  orvane::note("error: uncaught exception " + textOf(exception.name) + ": " +
               textOf(exception.reason));
  orvane::finishAtLastResort();
}

}  // namespace

int main(int argc, char** argv) {
  // Before any framework starts and can write to descriptor 2.
  orvane::prepareStandardStreams();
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
