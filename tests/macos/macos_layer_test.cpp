// What only the real macOS layer has, run on the doubles of Apple's
// frameworks: exceptions raised by a framework inside and outside the event
// loop, a C++ exception that nothing catches, an event loop that returns,
// descriptor 2 written to by a framework, the application bundle the status
// report looks for, and the start guard. ORVANE_DOUBLES_FAULT chooses what
// the doubles do beyond the scenario.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/helper_process.h"
#include "tests/named_rows.h"
#include "tests/run_bounds.h"

namespace orvane::testing {
namespace {

constexpr const char* timeout = "{\"error\":\"timeout\"}\n";
constexpr const char* fixLine =
    "{\"latitude\":1.0000000,\"longitude\":2.0000000,\"accuracyMetres\":3.0}\n";
const std::string fallback = "{\"location\":\"granted\",\"notifications\":\"unknown\"}\n";

std::string uncaught(const std::string& nameAndReason) {
  return "error: uncaught exception " + nameAndReason;
}

struct LayerCase : Named {
  const char* fault;
  std::vector<std::string> arguments;
  std::string scenario;
  std::string expectedOut;
  int expectedStatus;
  std::vector<std::string> expectedDiagnostics;
  double withinSeconds;
};

class MacosLayer : public ::testing::TestWithParam<LayerCase> {};

TEST_P(MacosLayer, EndsWithItsLineAndSaysWhy) {
  const LayerCase& row = GetParam();
  const HelperResult result =
      run({.arguments = row.arguments,
           .scenario = row.scenario,
           .environment = {std::string("ORVANE_DOUBLES_FAULT=") + row.fault}});
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.out, row.expectedOut);
  EXPECT_EQ(result.exitStatus, row.expectedStatus);
  EXPECT_EQ(result.diagnostics(), row.expectedDiagnostics);
  EXPECT_LT(result.seconds, row.withinSeconds);
}

const std::vector<std::string> location30 = {"location", "30"};
// A run that ends on an exception ends at once, before the watchdog of its
// 30 s would have written the same line.
constexpr double wait30 = 30;

INSTANTIATE_TEST_SUITE_P(
    Exceptions, MacosLayer,
    ::testing::Values(
        // AppKit's event loop catches it and hands it to reportException:,
        // which ends the run with the line its watchdog would write.
        LayerCase{{"RaisedInADelegateCallback"},
                  "raise-in-callback",
                  location30,
                  "",
                  timeout,
                  1,
                  {"status at start: 3",
                   uncaught("NSInternalInconsistencyException: raised by the CoreLocation double "
                            "inside a delegate callback")},
                  wait30},
        // Nothing catches it there: the uncaught-exception handler, and the
        // status report's fallback line.
        LayerCase{{"RaisedOnTheNotificationQueue"},
                  "raise-on-notification-queue",
                  {"status"},
                  "",
                  fallback,
                  1,
                  {uncaught("NSInternalInconsistencyException: raised by the UserNotifications "
                            "double on the notification queue")},
                  fallbackSeconds},
        LayerCase{{"RaisedBeforeTheEventLoop"},
                  "raise-before-loop",
                  location30,
                  "",
                  timeout,
                  1,
                  {uncaught("NSInternalInconsistencyException: raised by the AppKit double before "
                            "the event loop")},
                  wait30},
        LayerCase{{"CxxExceptionNothingCatches"},
                  "throw-before-loop",
                  location30,
                  "",
                  timeout,
                  1,
                  {uncaught("std::system_error: thrown by the AppKit double before the event "
                            "loop: Resource temporarily unavailable")},
                  wait30}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    Shell, MacosLayer,
    ::testing::Values(
        // Should [NSApp run] come back, the main run loop carries on.
        LayerCase{{"EventLoopReturnsFixStillCounts"},
                  "run-returns",
                  location30,
                  "trace on\nat 0.2 fixes 1 2 3 0\n",
                  fixLine,
                  0,
                  {"stand-in: sharedApplication",
                   "stand-in: setActivationPolicy 1",
                   "stand-in: createManager 1",
                   "stand-in: createManager 2",
                   "stand-in: authorizationStatus 2",
                   "stand-in: releaseManager 2",
                   "stand-in: setDelegate 1",
                   "stand-in: setDesiredAccuracy 1 best",
                   "stand-in: locationServicesEnabled",
                   "stand-in: authorizationStatus 1",
                   "status at start: 3",
                   "stand-in: requestWhenInUseAuthorization 1",
                   "stand-in: startUpdatingLocation 1",
                   "stand-in: dispatchAfter 30",
                   "stand-in: applicationRun",
                   "stand-in: runLoopRun",
                   "stand-in: authorizationStatus 1",
                   "status changed: 3",
                   "stand-in: authorizationStatus 1",
                   "stand-in: startUpdatingLocation 1"},
                  standinLocationBound(30)},
        LayerCase{{"EventLoopReturnsWatchdogStillFires"},
                  "run-returns",
                  {"location", "1"},
                  "",
                  timeout,
                  1,
                  {"status at start: 3", "status changed: 3"},
                  1 + lateness},
        LayerCase{{"PlainApplicationObjectIsSaidSo"},
                  "plain-application-first",
                  location30,
                  "at 0 fixes 1 2 3 0\n",
                  fixLine,
                  0,
                  {"error: the application object is not an OrvaneApplication: an exception in "
                   "its event loop will not end the run",
                   "status at start: 3"},
                  standinLocationBound(30)},
        // libdispatch may refuse a source: a thread of the layer's own waits.
        LayerCase{{"NoTimerSourceWatchdogStillFires"},
                  "no-timer-source",
                  {"location", "1"},
                  "",
                  timeout,
                  1,
                  {"status at start: 3", "status changed: 3"},
                  1 + lateness}),
    RowName());

// Whatever a framework writes to descriptor 2 goes nowhere, its forged
// prefix and all: standard error carries the helper's own lines alone.
TEST(MacosLayer, FrameworkLinesOnDescriptorTwoNeverReachTheCaller) {
  const std::string fault = "ORVANE_DOUBLES_FAULT=log-to-descriptor-2";
  const HelperResult location =
      run({.arguments = location30, .scenario = "at 0.1 fixes 1 2 3 0\n", .environment = {fault}});
  EXPECT_EQ(location.out, fixLine);
  EXPECT_EQ(location.err,
            "[orvane-helper] status at start: 3\n[orvane-helper] status changed: 3\n");
  const HelperResult status = run({.arguments = {"status"}, .environment = {fault}});
  EXPECT_EQ(status.out, "{\"location\":\"granted\",\"notifications\":\"granted\"}\n");
  EXPECT_EQ(status.err, "");
}

// The notification center is asked only from inside an application bundle;
// outside one the status report ends at once with the fallback line.
// CoreFoundation takes the executable's path from CFProcessPath where it is
// set.
struct BundleCase : Named {
  bool copiedOutOfTheBundle;
  std::vector<std::string> environment;
  std::string expectedOut;
  int expectedStatus;
};

class StatusAndBundle : public ::testing::TestWithParam<BundleCase> {};

TEST_P(StatusAndBundle, AsksTheNotificationCenterOnlyInsideAnApplication) {
  const BundleCase& row = GetParam();
  std::string executable = executableUnderTest();
  std::filesystem::path folder;
  if (row.copiedOutOfTheBundle) {
    folder = std::filesystem::path(writeTemporaryFile("")).concat(".folder");
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(executable, folder / "orvane-helper");
    executable = folder / "orvane-helper";
  }
  const HelperResult result = run({.executable = executable,
                                   .arguments = {"status"},
                                   .scenario = "notifications 1\n",
                                   .environment = row.environment});
  EXPECT_EQ(result.out, row.expectedOut);
  EXPECT_EQ(result.exitStatus, row.expectedStatus);
  EXPECT_EQ(result.err, "");
  EXPECT_LT(result.seconds, fallbackSeconds);
  if (!folder.empty()) std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    MacosLayer, StatusAndBundle,
    ::testing::Values(BundleCase{{"InsideTheApplication"},
                                 false,
                                 {},
                                 R"({"location":"granted","notifications":"denied"})"
                                 "\n",
                                 0},
                      BundleCase{{"OutsideAnyBundle"}, true, {}, fallback, 1},
                      BundleCase{{"ProcessPathOutsideAnyBundle"},
                                 false,
                                 {"CFProcessPath=/usr/local/bin/orvane-helper"},
                                 fallback,
                                 1}),
    RowName());

// Questions before the watchdog that go unanswered end the run at the start
// guard's ten seconds, with a diagnostic that says so; a location run with
// the line its watchdog would write, a status report with none, since its
// fallback line needs the first answer.
struct GuardCase : Named {
  std::vector<std::string> arguments;
  std::string expectedOut;
};

class StartGuard : public ::testing::TestWithParam<GuardCase> {};

constexpr double guardSeconds = 10;

TEST_P(StartGuard, EndsAnUnansweredRunWithADiagnostic) {
  const GuardCase& row = GetParam();
  const HelperResult result = run({.arguments = row.arguments, .scenario = "query-delay 30\n"});
  EXPECT_EQ(result.out, row.expectedOut);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.diagnostics(),
            std::vector<std::string>{"error: the location service did not answer within 10 s "
                                     "(whether location services are on, or the permission "
                                     "status)"});
  EXPECT_GE(result.seconds, guardSeconds);
  EXPECT_LT(result.seconds, guardSeconds + lateness);
}

INSTANTIATE_TEST_SUITE_P(MacosLayer, StartGuard,
                         ::testing::Values(GuardCase{{"StatusReport"}, {"status"}, ""},
                                           GuardCase{{"LocationRun"}, location30, timeout}),
                         RowName());

}  // namespace
}  // namespace orvane::testing
