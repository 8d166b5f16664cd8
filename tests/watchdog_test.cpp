// The deadline watchdog in real time. Waits are a second or two; the bounds
// leave room for a loaded machine without letting a late timeout pass.
#include <gtest/gtest.h>

#include "tests/helper_process.h"
#include "tests/named_rows.h"
#include "tests/run_bounds.h"

namespace orvane::testing {
namespace {

struct TimeoutCase : Named {
  std::string scenario;
  double armedAfter;  // seconds of queries before the watchdog is armed
};

class TimeoutLine : public ::testing::TestWithParam<TimeoutCase> {};

// Never before the wait has passed since arming, and not much after it.
TEST_P(TimeoutLine, ComesTheWaitAfterArming) {
  const TimeoutCase& row = GetParam();
  const HelperResult result = run({.arguments = {"location", "1"}, .scenario = row.scenario});
  EXPECT_EQ(result.out, "{\"error\":\"timeout\"}\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_GE(result.seconds, row.armedAfter + 1.0);
  EXPECT_LT(result.seconds, row.armedAfter + 1.0 + lateness);
}

INSTANTIATE_TEST_SUITE_P(
    Watchdog, TimeoutLine,
    ::testing::Values(TimeoutCase{{"ArmedAtOnce"}, "", 0},
                      // The initial status and the two queries in start().
                      TimeoutCase{{"ArmedAfterSlowQueries"}, "query-delay 0.3\n", 0.9}),
    RowName());

TEST(Watchdog, FiresWhileTheMainThreadIsHeld) {
  // Each query takes a second: the three before arming end at 3 s, and the
  // first authorization callback then asks twice more, from 3 to 4 s and from
  // 4 to 5 s. The deadline at 4.5 s comes while the main thread is inside the
  // second of them, and the line with it: the main thread gets no further.
  const HelperResult result =
      run({.arguments = {"location", "1.5"}, .scenario = "trace on\nquery-delay 1\n"});
  EXPECT_EQ(result.out, "{\"error\":\"timeout\"}\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_GE(result.seconds, 4.5);
  EXPECT_LT(result.seconds, 4.5 + lateness);
  const std::vector<std::string> expected = {"stand-in: sharedApplication",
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
                                             "stand-in: dispatchAfter 1.5",
                                             "stand-in: applicationRun",
                                             "stand-in: authorizationStatus 1",
                                             "status changed: 3",
                                             "stand-in: authorizationStatus 1"};
  EXPECT_EQ(result.diagnostics(), expected);
}

TEST(Watchdog, FixJustBeforeTheDeadlineEndsTheRun) {
  const HelperResult result =
      run({.arguments = {"location", "2"}, .scenario = "at 1 fixes 7 8 9 0\n"});
  // Exactly the fix line: no timeout line follows it.
  EXPECT_EQ(result.out,
            "{\"latitude\":7.0000000,\"longitude\":8.0000000,\"accuracyMetres\":9.0}\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_GE(result.seconds, 1.0);
  EXPECT_LT(result.seconds, standinLocationBound(2));
}

TEST(Watchdog, FixAfterTheDeadlineIsNeverReported) {
  const HelperResult result =
      run({.arguments = {"location", "1"}, .scenario = "at 1.3 fixes 7 8 9 0\n"});
  EXPECT_EQ(result.out, "{\"error\":\"timeout\"}\n");
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(Watchdog, DeadlineCountsFromArming) {
  // Three queries of 0.5 s each come before the watchdog is armed (the
  // initial status and the two in start()), so its two seconds end at 3.5 s.
  // The first authorization callback holds the main thread with two more
  // until 2.5 s. The fix due at 2.75 s is on time only if the two seconds
  // count from arming; counted from the start, they would have passed at 2 s.
  const HelperResult result =
      run({.arguments = {"location", "2"}, .scenario = "query-delay 0.5\nat 2.75 fixes 7 8 9 0\n"});
  EXPECT_EQ(result.out,
            "{\"latitude\":7.0000000,\"longitude\":8.0000000,\"accuracyMetres\":9.0}\n");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(Watchdog, ChangesDueDuringSlowQueriesWaitForTheLoop) {
  // The refusal falls due while the main thread is still in its queries; it
  // takes effect only once the loop runs, so start() still sees status 3.
  const HelperResult result =
      run({.arguments = {"location", "5"}, .scenario = "query-delay 0.2\nat 0.1 location 2\n"});
  EXPECT_EQ(result.out, "{\"error\":\"denied\"}\n");
  EXPECT_EQ(result.diagnostics(),
            (std::vector<std::string>{"status at start: 3", "status changed: 2"}));
}

}  // namespace
}  // namespace orvane::testing
