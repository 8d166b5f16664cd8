// How the command line selects the run and the watchdog's wait, seen from
// outside: the stand-in's trace shows the delayed call the watchdog arms.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/helper_process.h"
#include "tests/named_rows.h"

namespace orvane::testing {
namespace {

struct WaitCase : Named {
  std::vector<std::string> arguments;
  int initialStatus;
  const char* expectedTrace;  // the watchdog's delayed call
};

class WaitChoice : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitChoice, ArmsTheWatchdogWithTheChosenWait) {
  const WaitCase& row = GetParam();
  // A fix due at once ends every run as soon as the loop starts.
  const HelperResult result =
      run({.arguments = row.arguments,
           .scenario = "trace on\nlocation " + std::to_string(row.initialStatus) +
                       "\nat 0 fixes 10 20 5 0\n"});
  const auto traces = result.traces();
  const auto dispatches = std::count_if(traces.begin(), traces.end(), [](const std::string& t) {
    return t.rfind("dispatchAfter ", 0) == 0;
  });
  EXPECT_EQ(dispatches, 1);
  EXPECT_NE(std::find(traces.begin(), traces.end(), row.expectedTrace), traces.end()) << result.err;
  EXPECT_EQ(result.exitStatus, 0) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, WaitChoice,
    ::testing::Values(
        WaitCase{{"NoArguments"}, {}, 3, "dispatchAfter 20"},
        WaitCase{{"NoArgumentsUndetermined"}, {}, 0, "dispatchAfter 90"},
        WaitCase{{"ModeWordOnly"}, {"location"}, 3, "dispatchAfter 20"},
        WaitCase{{"LocationThirty"}, {"location", "30"}, 3, "dispatchAfter 30"},
        WaitCase{{"OtherWordThirty"}, {"where", "30"}, 4, "dispatchAfter 30"},
        WaitCase{{"StatusWithCapital"}, {"Status", "30"}, 3, "dispatchAfter 30"},
        WaitCase{{"EmptyModeWord"}, {"", "30"}, 3, "dispatchAfter 30"},
        WaitCase{{"ThirdArgumentIgnored"}, {"location", "30", "99"}, 3, "dispatchAfter 30"},
        WaitCase{{"Fraction"}, {"location", "2.5"}, 3, "dispatchAfter 2.5"},
        WaitCase{{"Exponent"}, {"location", "1e2"}, 3, "dispatchAfter 100"},
        WaitCase{{"Hexadecimal"}, {"location", "0x10"}, 3, "dispatchAfter 16"},
        WaitCase{{"ExplicitPlus"}, {"location", "+45"}, 3, "dispatchAfter 45"},
        WaitCase{{"AboveLimit"}, {"location", "500"}, 3, "dispatchAfter 120"},
        WaitCase{{"ExactUpperLimit"}, {"location", "120"}, 3, "dispatchAfter 120"},
        WaitCase{{"ExactLowerLimit"}, {"location", "1"}, 3, "dispatchAfter 1"},
        WaitCase{{"Half"}, {"location", "0.5"}, 3, "dispatchAfter 1"},
        WaitCase{{"Zero"}, {"location", "0"}, 3, "dispatchAfter 1"},
        WaitCase{{"Negative"}, {"location", "-5"}, 3, "dispatchAfter 1"},
        WaitCase{{"NotANumber"}, {"location", "nan"}, 3, "dispatchAfter 1"},
        WaitCase{{"Infinity"}, {"location", "inf"}, 3, "dispatchAfter 120"},
        WaitCase{{"NegativeInfinity"}, {"location", "-inf"}, 3, "dispatchAfter 1"},
        WaitCase{{"Overflow"}, {"location", "1e999"}, 3, "dispatchAfter 120"},
        WaitCase{{"Letters"}, {"location", "abc"}, 3, "dispatchAfter 20"},
        WaitCase{{"EmptyText"}, {"location", ""}, 3, "dispatchAfter 20"},
        WaitCase{{"LeadingSpace"}, {"location", " 7"}, 3, "dispatchAfter 20"},
        WaitCase{{"LeadingTab"}, {"location", "\t7"}, 3, "dispatchAfter 20"},
        WaitCase{{"TrailingSpace"}, {"location", "7 "}, 3, "dispatchAfter 20"},
        WaitCase{{"Unit"}, {"location", "7s"}, 3, "dispatchAfter 20"},
        WaitCase{{"CommaDecimal"}, {"location", "2,5"}, 3, "dispatchAfter 20"},
        WaitCase{{"UnicodeMinus"},
                 {"location",
                  "\xE2\x88\x92"
                  "5"},
                 3,
                 "dispatchAfter 20"},
        WaitCase{{"UndeterminedIgnoresRequest"}, {"location", "5"}, 0, "dispatchAfter 90"},
        WaitCase{{"UndeterminedIgnoresJunk"}, {"location", "abc"}, 0, "dispatchAfter 90"},
        WaitCase{{"RestrictedKeepsRequest"}, {"location", "7"}, 1, "dispatchAfter 7"},
        WaitCase{{"UnknownCodeKeepsRequest"}, {"location", "7"}, 9, "dispatchAfter 7"}),
    RowName());

}  // namespace
}  // namespace orvane::testing
