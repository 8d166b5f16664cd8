// The locator's decisions, as scenario runs of the real executable: which
// fixes are reported, when the denied line comes, and what is only logged.
#include <gtest/gtest.h>

#include <unistd.h>

#include "location/locator.h"
#include "tests/helper_process.h"
#include "tests/named_rows.h"

namespace orvane::testing {
namespace {

// Ends a run that has passed over everything before it, so that a case that
// must write nothing shows it by reporting this fix instead.
constexpr const char* laterFix = "at 0.3 fixes 9 9 9 0\n";
// What the report prints for laterFix: degrees with seven decimals, accuracy with one. The two
// constants belong together, so a new position in one needs the same position here.
constexpr const char* laterFixLine =
    R"({"latitude":9.0000000,"longitude":9.0000000,"accuracyMetres":9.0})";

struct LocatorCase : Named {
  std::string scenario;
  std::string expectedOut;  // without the line feed
  // In these tables 0 goes with a reported fix and 1 with the denied line.
  int expectedStatus;
  // The complete list in order, compared as a whole, so a diagnostic that is missing, repeated or
  // out of place fails the row.
  std::vector<std::string> expectedDiagnostics;
};

// The fixture holds no state. It exists so that the three tables below, Fixes, Authorization and
// Errors, can share one test body.
class LocatorDecision : public ::testing::TestWithParam<LocatorCase> {};

// Each row gets a helper process of its own, so rows share nothing and can be run alone or in any
// order.
TEST_P(LocatorDecision, EndsWithTheRightLineStatusAndDiagnostics) {
  const LocatorCase& row = GetParam();
  // Five seconds leaves ample room for the later fix, which is due at 0.3. A row whose fix is
  // wrongly passed over therefore ends with another line instead of hanging.
  const HelperResult result = run({.arguments = {"location", "5"}, .scenario = row.scenario});
  // Comparing the whole output also catches a second line written after the right one.
  EXPECT_EQ(result.out, row.expectedOut + "\n");
  EXPECT_EQ(result.exitStatus, row.expectedStatus);
  EXPECT_EQ(result.diagnostics(), row.expectedDiagnostics);
}

const std::vector<std::string> grantedRun = {"status at start: 3", "status changed: 3"};

// The given scenario must end with a line feed, or its last line and the later fix would run
// together. For example "location 0\n" becomes "location 0\nat 0.3 fixes 9 9 9 0\n". Events of a
// row are timed before 0.3 so that they are judged first.
std::string withLaterFix(std::string scenario) { return scenario + laterFix; }

INSTANTIATE_TEST_SUITE_P(
    Fixes, LocatorDecision,
    ::testing::Values(
        LocatorCase{{"FreshValidFix"},
                    "at 0.05 fixes 48.1 11.5 65 0\n",
                    R"({"latitude":48.1000000,"longitude":11.5000000,"accuracyMetres":65.0})",
                    0,
                    grantedRun},
        LocatorCase{{"SouthernWesternPosition"},
                    "at 0.05 fixes -33.8688197 -151.2092955 35 0\n",
                    R"({"latitude":-33.8688197,"longitude":-151.2092955,"accuracyMetres":35.0})",
                    0,
                    grantedRun},
        LocatorCase{{"RoundedToSevenAndOneDigits"},
                    "at 0.05 fixes 1.23456789 -0.000000049 12.36 0\n",
                    R"({"latitude":1.2345679,"longitude":-0.0000000,"accuracyMetres":12.4})",
                    0,
                    grantedRun},
        LocatorCase{{"LastFixOfDeliveryCounts"},
                    "at 0.05 fixes 1 1 5 40 ; 2 2 5 0\n",
                    R"({"latitude":2.0000000,"longitude":2.0000000,"accuracyMetres":5.0})",
                    0,
                    grantedRun},
        LocatorCase{{"StaleLastFixHidesFreshEarlierOne"},
                    withLaterFix("at 0.05 fixes 1 1 5 0;2 2 5 40\n"),
                    laterFixLine,
                    0,
                    grantedRun},
        LocatorCase{{"AgedJustUnderThirty"},
                    "at 0.05 fixes 3 3 3 29.9\n",
                    R"({"latitude":3.0000000,"longitude":3.0000000,"accuracyMetres":3.0})",
                    0,
                    grantedRun},
        LocatorCase{{"AgedExactlyThirty"},
                    withLaterFix("at 0.05 fixes 3 3 3 30\n"),
                    laterFixLine,
                    0,
                    grantedRun},
        LocatorCase{{"TenSecondsInTheFuture"},
                    "at 0.05 fixes 4 4 4 -10\n",
                    R"({"latitude":4.0000000,"longitude":4.0000000,"accuracyMetres":4.0})",
                    0,
                    grantedRun},
        LocatorCase{{"BeyondThirtySecondsInTheFuture"},
                    withLaterFix("at 0.05 fixes 4 4 4 -30.5\n"),
                    laterFixLine,
                    0,
                    grantedRun},
        LocatorCase{{"AgeNotANumber"},
                    withLaterFix("at 0.05 fixes 4 4 4 nan\n"),
                    laterFixLine,
                    0,
                    grantedRun},
        LocatorCase{{"AccuracyZeroIsValid"},
                    "at 0.05 fixes 5 5 0 0\n",
                    R"({"latitude":5.0000000,"longitude":5.0000000,"accuracyMetres":0.0})",
                    0,
                    grantedRun},
        LocatorCase{{"NegativeAccuracy"},
                    withLaterFix("at 0.05 fixes 5 5 -1 0\n"),
                    laterFixLine,
                    0,
                    grantedRun},
        LocatorCase{{"AccuracyNotANumber"},
                    withLaterFix("at 0.05 fixes 5 5 nan 0\n"),
                    laterFixLine,
                    0,
                    grantedRun},
        // A fix line with nan or inf in it would not be JSON.
        LocatorCase{{"InfiniteAccuracy"},
                    withLaterFix("at 0.05 fixes 5 5 inf 0\n"),
                    laterFixLine,
                    0,
                    grantedRun},
        LocatorCase{{"LatitudeNotANumber"},
                    withLaterFix("at 0.05 fixes nan 5 5 0\n"),
                    laterFixLine,
                    0,
                    grantedRun},
        LocatorCase{{"InfiniteLongitude"},
                    withLaterFix("at 0.05 fixes 5 -1e999 5 0\n"),
                    laterFixLine,
                    0,
                    grantedRun},
        LocatorCase{
            {"EmptyDelivery"}, withLaterFix("at 0.05 fixes\n"), laterFixLine, 0, grantedRun},
        // Degrees beyond these are no place on Earth.
        LocatorCase{{"PolesAndDateLineAreOnEarth"},
                    "at 0.05 fixes -90 180 1 0\n",
                    R"({"latitude":-90.0000000,"longitude":180.0000000,"accuracyMetres":1.0})",
                    0,
                    grantedRun},
        LocatorCase{{"LatitudeBeyondNinety"},
                    withLaterFix("at 0.05 fixes 90.0000001 0 1 0\n"),
                    laterFixLine,
                    0,
                    grantedRun},
        LocatorCase{{"LongitudeBeyondMinus180"},
                    withLaterFix("at 0.05 fixes 0 -180.5 1 0\n"),
                    laterFixLine,
                    0,
                    grantedRun},
        LocatorCase{{"RadiansTimesThousand"},
                    withLaterFix("at 0.05 fixes 839 200 1 0\n"),
                    laterFixLine,
                    0,
                    grantedRun}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    Authorization, LocatorDecision,
    ::testing::Values(LocatorCase{{"DeniedByChange"},
                                  "at 0.05 location 2\n",
                                  R"({"error":"denied"})",
                                  1,
                                  {"status at start: 3", "status changed: 3", "status changed: 2"}},
                      LocatorCase{{"RestrictedAtStart"},
                                  "location 1\n",
                                  R"({"error":"denied"})",
                                  1,
                                  {"status at start: 1", "status changed: 1"}},
                      LocatorCase{{"DeniedAtStart"},
                                  "location 2\n",
                                  R"({"error":"denied"})",
                                  1,
                                  {"status at start: 2", "status changed: 2"}},
                      LocatorCase{{"UserRefusesPrompt"},
                                  "location 0\nanswer 2 after 0.1\n",
                                  R"({"error":"denied"})",
                                  1,
                                  {"status at start: 0", "status changed: 0", "status changed: 2"}},
                      LocatorCase{{"UndeterminedKeepsWaiting"},
                                  withLaterFix("location 0\n"),
                                  laterFixLine,
                                  0,
                                  {"status at start: 0", "status changed: 0"}},
                      LocatorCase{{"UserGrantsPrompt"},
                                  withLaterFix("location 0\nanswer 4 after 0.1\n"),
                                  laterFixLine,
                                  0,
                                  {"status at start: 0", "status changed: 0", "status changed: 4"}},
                      LocatorCase{{"ChangeToWhenInUse"},
                                  withLaterFix("at 0.05 location 4\n"),
                                  laterFixLine,
                                  0,
                                  {"status at start: 3", "status changed: 3", "status changed: 4"}},
                      LocatorCase{{"UnknownCodeCountsAsPermission"},
                                  withLaterFix("location -7\n"),
                                  laterFixLine,
                                  0,
                                  {"status at start: -7", "status changed: -7"}},
                      LocatorCase{{"ServicesOff"},
                                  "services off\nat 0.05 fixes 1 1 1 0\n",
                                  R"({"error":"denied"})",
                                  1,
                                  {}}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    Errors, LocatorDecision,
    ::testing::Values(
        LocatorCase{{"DenialWhileUndetermined"},
                    withLaterFix("location 0\nat 0.05 error kCLErrorDomain 1\n"),
                    laterFixLine,
                    0,
                    {"status at start: 0", "status changed: 0",
                     "error: Error Domain=kCLErrorDomain Code=1"}},
        LocatorCase{{"DenialWhileDenied"},
                    "location 2\nat 0 error kCLErrorDomain 1\n",
                    R"({"error":"denied"})",
                    1,
                    {"status at start: 2", "error: Error Domain=kCLErrorDomain Code=1"}},
        LocatorCase{{"DenialWhileGranted"},
                    "at 0.05 error kCLErrorDomain 1\n",
                    R"({"error":"denied"})",
                    1,
                    {"status at start: 3", "status changed: 3",
                     "error: Error Domain=kCLErrorDomain Code=1"}},
        LocatorCase{{"LocationUnknownError"},
                    withLaterFix("at 0.05 error kCLErrorDomain 0\n"),
                    laterFixLine,
                    0,
                    {"status at start: 3", "status changed: 3",
                     "error: Error Domain=kCLErrorDomain Code=0"}},
        LocatorCase{{"CodeOneOfAnotherDomain"},
                    withLaterFix("at 0.05 error NSURLErrorDomain 1\n"),
                    laterFixLine,
                    0,
                    {"status at start: 3", "status changed: 3",
                     "error: Error Domain=NSURLErrorDomain Code=1"}},
        LocatorCase{{"ExtremeCode"},
                    withLaterFix("at 0.05 error kCLErrorDomain -9223372036854775808\n"),
                    laterFixLine,
                    0,
                    {"status at start: 3", "status changed: 3",
                     "error: Error Domain=kCLErrorDomain Code=-9223372036854775808"}},
        LocatorCase{
            {"BurstOfErrors"},
            withLaterFix("at 0.05 error kCLErrorDomain 0\nat 0.05 error kCLErrorDomain "
                         "2\nat 0.05 error kCLErrorDomain 0\n"),
            laterFixLine,
            0,
            {"status at start: 3", "status changed: 3", "error: Error Domain=kCLErrorDomain Code=0",
             "error: Error Domain=kCLErrorDomain Code=2",
             "error: Error Domain=kCLErrorDomain Code=0"}}),
    RowName());

// The platform's word that location services went off during the run: no
// scenario can say it (the stand-in's services are on or off for the whole
// run), so the locator hears it here from a manager of the test's own.
class SilentManager final : public LocationManager {
 public:
  AuthorizationStatus authorizationStatus() override { return authorization::authorizedWhenInUse; }
  void setDelegate(LocationManagerDelegate*) override {}
  void setDesiredAccuracyBest() override {}
  void requestWhenInUseAuthorization() override {}
  void startUpdatingLocation() override {}
};

TEST(LocatorServicesWentOff, EndsWithTheDeniedLineAndSaysWhatWentOff) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);  // the report line, for the matcher
        Locator locator;
        SilentManager caller;
        locator.locationManagerDidFailWithError(
            caller,
            {.domain = "anything",
             .services = ServicesState::off("the desktop switched location off\nduring the run")});
      },
      ::testing::ExitedWithCode(1),
      "^\\[orvane-helper\\] location services off: the desktop switched location off\\\\nduring "
      "the run\n\\{\"error\":\"denied\"\\}\n$");
}

TEST(LocationRun, CallsThePlatformInOrder) {
  const HelperResult result =
      run({.arguments = {"location", "30"}, .scenario = "trace on\nat 0.05 fixes 1 2 3 0\n"});
  // The number after a manager call says which manager it concerns. Manager 2 lives just long
  // enough for one reading of the status and is released before manager 1 gets its delegate. The
  // 30 passed to dispatchAfter is the run's own argument, and it must be set before
  // applicationRun, which starts the waiting.
  const std::vector<std::string> expected = {
      "sharedApplication",
      "setActivationPolicy 1",
      "createManager 1",
      "createManager 2",
      "authorizationStatus 2",
      "releaseManager 2",
      "setDelegate 1",
      "setDesiredAccuracy 1 best",
      "locationServicesEnabled",
      "authorizationStatus 1",  // the locator's own manager, for "status at start"
      "requestWhenInUseAuthorization 1",
      "startUpdatingLocation 1",
      "dispatchAfter 30",
      "applicationRun",
      "authorizationStatus 1",  // the first authorization callback
      "authorizationStatus 1",
      "startUpdatingLocation 1",
  };
  // The whole trace is compared, so any further platform call, such as a second prompt, fails
  // here.
  EXPECT_EQ(result.traces(), expected);
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(LocationRun, ServicesOffEndsBeforeAnyWatchdogIsArmed) {
  const HelperResult result = run({.scenario = "trace on\nservices off\n"});
  const std::vector<std::string> expected = {
      "sharedApplication", "setActivationPolicy 1",     "createManager 1",
      "createManager 2",   "authorizationStatus 2",     "releaseManager 2",
      "setDelegate 1",     "setDesiredAccuracy 1 best", "locationServicesEnabled",
  };
  // These are the first nine calls of the list in CallsThePlatformInOrder. The run stops at the
  // services check, with no prompt, no dispatchAfter and no applicationRun.
  EXPECT_EQ(result.traces(), expected);
  EXPECT_EQ(result.out, "{\"error\":\"denied\"}\n");
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(LocationRun, DemoScenarioReportsItsMadeUpFix) {
  const HelperResult result = run({.environment = {"ORVANE_STANDIN_SCENARIO="}});
  EXPECT_EQ(result.out,
            "{\"latitude\":51.4778000,\"longitude\":-0.0015000,\"accuracyMetres\":35.0}\n");
  EXPECT_EQ(result.exitStatus, 0);
  // The demo logs the same as a run that starts with permission, without any prompt being
  // answered.
  EXPECT_EQ(result.diagnostics(), grantedRun);
}

}  // namespace
}  // namespace orvane::testing
