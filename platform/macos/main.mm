// The macOS helper's main(): the standard streams made safe, the backstops
// for what nothing catches, the guard over the first questions, and then the
// entry.
#import <Foundation/Foundation.h>

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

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
constexpr int questionsBeforeTheWatchdogSeconds = 10;

// An Objective-C exception that nothing catches ends up here (the runtime
// calls this before it would abort).
void endTheRunOnUncaughtException(NSException* exception) {
  orvane::macos::endTheRunOnException(exception.name.UTF8String, exception.reason.UTF8String);
}

// The C++ runtime's handler before ours. On macOS it is the Objective-C
// runtime's, which hands an Objective-C exception that nothing caught to the
// uncaught-exception handler above.
std::terminate_handler previousTerminateHandler = nullptr;

std::string typeNameOf(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = readable != nullptr ? readable : mangled;
  std::free(readable);
  return name;
}

// A C++ exception that nothing catches (a std::system_error where the system
// refuses a thread, say) would otherwise abort the process with no line.
[[noreturn]] void endTheRunOnUncaughtCxxException() {
  if (std::current_exception()) {
    try {
      throw;
    } catch (const std::exception& error) {
      orvane::macos::endTheRunOnException(typeNameOf(error).c_str(), error.what());
    } catch (...) {
      // Not ours to read: the previous handler sees it as it would have.
      if (previousTerminateHandler != nullptr) previousTerminateHandler();
    }
  }
  if (previousTerminateHandler != nullptr) previousTerminateHandler();
  std::abort();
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
  previousTerminateHandler = std::set_terminate(&endTheRunOnUncaughtCxxException);
  // Ends a run whose questions go unanswered with the line its watchdog would
  // write: a location run's timeout line, while a status report, whose
  // fallback line needs the first answer, ends with status 1 and no line.
  // Either way the diagnostic says what went unanswered.
  orvane::armStartGuard(questionsBeforeTheWatchdogSeconds,
                        "error: the location service did not answer within " +
                            std::to_string(questionsBeforeTheWatchdogSeconds) +
                            " s (whether location services are on, or the permission status)");
  // The run ends inside the entry with an exit, so the pool is never drained;
  // it is there for the objects created before the event loop starts.
  @autoreleasepool {
    orvane::entry(argc, argv);
  }
}
