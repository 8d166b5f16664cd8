// The status report, seen from outside: the permission line and its words,
// the fallback line after five seconds, and exactly one line per run even
// when the answer and the fallback meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "tests/helper_process.h"
#include "tests/named_rows.h"
#include "tests/run_bounds.h"

namespace orvane::testing {
namespace {

std::string permission(const std::string& location, const std::string& notifications) {
  return R"({"location":")" + location + R"(","notifications":")" + notifications + "\"}\n";
}

struct WordCase : Named {
  std::string scenario;
  std::string expectedOut;
};

class PermissionWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(PermissionWords, AreMappedFromTheStatusCodes) {
  const WordCase& row = GetParam();
  const HelperResult result = run({.arguments = {"status"}, .scenario = row.scenario});
  EXPECT_EQ(result.out, row.expectedOut);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");  // the status report writes no diagnostics
}

INSTANTIATE_TEST_SUITE_P(
    Location, PermissionWords,
    ::testing::Values(
        WordCase{{"NotDetermined"}, "location 0\n", permission("not-determined", "granted")},
        WordCase{{"Restricted"}, "location 1\n", permission("denied", "granted")},
        WordCase{{"Denied"}, "location 2\n", permission("denied", "granted")},
        WordCase{{"Always"}, "location 3\n", permission("granted", "granted")},
        WordCase{{"WhenInUse"}, "location 4\n", permission("granted", "granted")},
        WordCase{{"UnknownPositive"}, "location 5\n", permission("granted", "granted")},
        WordCase{{"Largest"}, "location 2147483647\n", permission("granted", "granted")},
        WordCase{{"Negative"}, "location -1\n", permission("granted", "granted")},
        WordCase{{"Smallest"}, "location -2147483648\n", permission("granted", "granted")},
        WordCase{{"ServicesOff"}, "services off\nlocation 3\n", permission("denied", "granted")}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    Notifications, PermissionWords,
    ::testing::Values(
        WordCase{{"NotDetermined"}, "notifications 0\n", permission("granted", "not-determined")},
        WordCase{{"Denied"}, "notifications 1\n", permission("granted", "denied")},
        WordCase{{"Authorized"}, "notifications 2\n", permission("granted", "granted")},
        WordCase{{"Provisional"}, "notifications 3\n", permission("granted", "granted")},
        WordCase{{"Ephemeral"}, "notifications 4\n", permission("granted", "granted")},
        WordCase{{"UnknownPositive"}, "notifications 99\n", permission("granted", "granted")},
        WordCase{{"Negative"}, "notifications -1\n", permission("granted", "granted")},
        WordCase{
            {"Largest"}, "notifications 9223372036854775807\n", permission("granted", "granted")},
        WordCase{
            {"Smallest"}, "notifications -9223372036854775808\n", permission("granted", "granted")},
        WordCase{{"AfterAWhile"}, "notifications 1 after 0.2\n", permission("granted", "denied")}),
    RowName());

TEST(StatusReport, ReadsTheLocationWordAgainForThePermissionLine) {
  // The refusal takes effect while the settings are on their way.
  const HelperResult result =
      run({.arguments = {"status"}, .scenario = "at 0.05 location 2\nnotifications 4 after 0.3\n"});
  EXPECT_EQ(result.out, permission("denied", "granted"));
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(StatusReport, AsksThePlatformInOrderWithoutAnApplicationObject) {
  const HelperResult result =
      run({.arguments = {"status", "30"}, .scenario = "trace on\nnotifications 2 after 0.1\n"});
  const std::vector<std::string> expected = {
      "locationServicesEnabled",
      "createManager 1",
      "authorizationStatus 1",
      "releaseManager 1",
      "dispatchAfter 5",
      "getNotificationSettings",
      "runLoopRun",
      "locationServicesEnabled",
      "createManager 2",
      "authorizationStatus 2",
      "releaseManager 2",
  };
  EXPECT_EQ(result.traces(), expected);
  EXPECT_EQ(result.out, permission("granted", "granted"));
}

struct FallbackCase : Named {
  std::vector<std::string> arguments;
  std::string scenario;
  std::string expectedOut;
  double expectedSeconds;
};

class Fallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(Fallback, ComesFiveSecondsAfterArming) {
  const FallbackCase& row = GetParam();
  const HelperResult result = run({.arguments = row.arguments, .scenario = row.scenario});
  EXPECT_EQ(result.out, row.expectedOut);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_GE(result.seconds, row.expectedSeconds);
  EXPECT_LT(result.seconds, row.expectedSeconds + lateness);
}

INSTANTIATE_TEST_SUITE_P(
    StatusReport, Fallback,
    ::testing::Values(FallbackCase{{"AnswerNeverComes"},
                                   {"status"},
                                   "notifications 2 never\n",
                                   permission("granted", "unknown"),
                                   5},
                      FallbackCase{{"AnswerComesLate"},
                                   {"status"},
                                   "notifications 2 after 5.5\n",
                                   permission("granted", "unknown"),
                                   5},
                      FallbackCase{{"SecondArgumentHasNoEffect"},
                                   {"status", "1"},
                                   "notifications 2 never\n",
                                   permission("granted", "unknown"),
                                   5},
                      FallbackCase{{"ServicesOff"},
                                   {"status"},
                                   "services off\nnotifications 2 never\n",
                                   permission("denied", "unknown"),
                                   5},
                      // The fallback keeps the word read before arming, although the
                      // status changes while it waits.
                      FallbackCase{{"KeepsTheFirstLocationWord"},
                                   {"status"},
                                   "location 0\nat 0.05 location 4\nnotifications 2 never\n",
                                   permission("not-determined", "unknown"),
                                   5},
                      // The two queries before arming take 0.6 s each.
                      FallbackCase{{"CountedFromArming"},
                                   {"status"},
                                   "query-delay 0.6\nnotifications 2 never\n",
                                   permission("granted", "unknown"),
                                   6.2}),
    RowName());

TEST(StatusReport, AnswerAtTheFallbackMomentGivesExactlyOneLine) {
  // Answers spread a few milliseconds either side of the deadline, all runs
  // at once: every run writes one whole line with the status that belongs
  // to it, whichever path wins.
  constexpr int runs = 48;
  std::vector<std::future<HelperResult>> results;
  for (int index = 0; index < runs; ++index) {
    const double after = 4.994 + 0.00025 * index;
    results.push_back(std::async(std::launch::async, [after] {
      return run({.arguments = {"status"},
                  .scenario = "location 2\nnotifications 1 after " + std::to_string(after) + "\n"});
    }));
  }
  int answered = 0;
  int fellBack = 0;
  for (auto& future : results) {
    const HelperResult result = future.get();
    EXPECT_EQ(result.signal, 0);
    if (result.out == permission("denied", "denied")) {
      EXPECT_EQ(result.exitStatus, 0);
      ++answered;
    } else {
      EXPECT_EQ(result.out, permission("denied", "unknown"));
      EXPECT_EQ(result.exitStatus, 1);
      ++fellBack;
    }
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(answered + fellBack, runs);
  std::cout << answered << " answered, " << fellBack << " fell back\n";
}

}  // namespace
}  // namespace orvane::testing
