// The system the doubles of Apple's frameworks stand for, scripted by the
// stand-in's scenario format: what it answers, when, and the trace of the
// operations the macOS layer asks of it. The doubles write the stand-in's
// trace texts at the same operations, so one test table holds both.
#pragma once

#include <atomic>
#include <string_view>

#include "location/location_services.h"
#include "platform/posix/main_loop.h"
#include "platform/standin/scenario.h"

namespace orvane::macos::doubles {

// What the scenario format cannot say: cases only the real layer has, chosen
// by ORVANE_DOUBLES_FAULT. Each names where a double departs from the plain
// behaviour of Apple's documentation in a way the documentation allows.
enum class Fault {
  none,
  raiseInCallback,           // authorizationStatus raises inside a delegate callback
  raiseOnNotificationQueue,  // the settings raise on the notification queue
  raiseBeforeLoop,           // setActivationPolicy: raises
  throwBeforeLoop,           // setActivationPolicy: throws a C++ std::system_error
  runReturns,                // -[NSApplication run] returns at once, as after -stop:
  plainApplicationFirst,     // a plain NSApplication exists before the layer asks
  noTimerSource,             // dispatch_source_create() refuses a timer source
  logToDescriptorTwo,        // every traced operation also logs to descriptor 2
};

struct World {
  standin::Scenario scenario;
  Fault fault = Fault::none;
  std::atomic<AuthorizationStatus> locationStatus{3};
  std::atomic<bool> installed{false};
};

World& world();

// Reads the scenario (ORVANE_STANDIN_SCENARIO) and the fault, schedules the
// scenario's events and lets the main run loop serve the main dispatch
// queue. Called once, on the main thread, just before the entry.
void install();

// Writes "stand-in: TEXT" as a diagnostic where the scenario traces.
void trace(std::string_view text);

// A round trip to the location daemon: the scenario's query-delay.
void waitOutQueryDelay();

// The main run loop's events, served by -[NSApplication run] and
// -[NSRunLoop runMode:beforeDate:] on the main thread.
posix::MainLoop& mainRunLoop();

// The scenario's timed location events; core_location.mm schedules them.
void scheduleLocationEvents();

// A double's exception, raised as the frameworks raise theirs.
[[noreturn]] void raiseException(const char* name, const char* reason);

}  // namespace orvane::macos::doubles
