// The stand-in's scenario format: what it accepts, what it refuses and how it
// says so.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/standin/scenario.h"
#include "tests/helper_process.h"
#include "tests/named_rows.h"

namespace orvane::testing {
namespace {

using standin::parseScenario;
using standin::Scenario;
using standin::ScenarioError;

struct BadLine : Named {
  const char* text;
  std::size_t line;
  const char* problem;  // a part of the message
};

class RefusedScenario : public ::testing::TestWithParam<BadLine> {};

TEST_P(RefusedScenario, NamesTheLineAndTheProblem) {
  const BadLine& row = GetParam();
  const auto parsed = parseScenario(row.text);
  ASSERT_TRUE(std::holds_alternative<ScenarioError>(parsed));
  const auto& error = std::get<ScenarioError>(parsed);
  EXPECT_EQ(error.line, row.line);
  EXPECT_NE(error.problem.find(row.problem), std::string::npos) << error.problem;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedScenario,
    ::testing::Values(
        BadLine{{"UnknownDirective"}, "services on\nfly away\n", 2, "unknown directive \"fly\""},
        BadLine{{"DirectiveInCapitals"}, "SERVICES on\n", 1, "unknown directive"},
        BadLine{{"ServicesMissingWord"}, "services\n", 1, "missing"},
        BadLine{{"ServicesOddWord"}, "services maybe\n", 1, "on or off"},
        BadLine{{"ServicesExtraWord"}, "services on off\n", 1, "unexpected \"off\""},
        BadLine{{"TraceOddWord"}, "trace yes\n", 1, "on or off"},
        BadLine{{"LocationNotInteger"}, "location 3.5\n", 1, "location status"},
        BadLine{{"LocationHex"}, "location 0x3\n", 1, "location status"},
        BadLine{{"LocationAbove32Bits"}, "location 2147483648\n", 1, "out of range"},
        BadLine{{"LocationBelow32Bits"}, "location -2147483649\n", 1, "out of range"},
        BadLine{{"NotificationAbove64Bits"},
                "notifications 9223372036854775808\n",
                1,
                "notification status"},
        BadLine{{"NotificationsOddTiming"}, "notifications 2 soon\n", 1, "\"after\" or \"never\""},
        BadLine{{"NotificationsAfterWithoutDelay"}, "notifications 2 after\n", 1, "missing delay"},
        BadLine{{"NotificationsNeverExtra"}, "notifications 2 never 3\n", 1, "unexpected"},
        BadLine{{"QueryDelayNegative"}, "query-delay -1\n", 1, "not negative"},
        BadLine{{"QueryDelayInfinite"}, "query-delay inf\n", 1, "finite"},
        BadLine{{"QueryDelayNotANumber"}, "query-delay nan\n", 1, "finite"},
        BadLine{{"QueryDelayOverflow"}, "query-delay 1e999\n", 1, "finite"},
        BadLine{{"QueryDelayWithUnit"}, "query-delay 2s\n", 1, "not a number"},
        BadLine{{"AnswerWithoutAfter"}, "answer 2 2\n", 1, "expected \"after\""},
        BadLine{{"AnswerWithoutDelay"}, "answer 2 after\n", 1, "missing delay"},
        BadLine{{"AtWithoutEvent"}, "at 1\n", 1, "missing event"},
        BadLine{{"AtNegativeTime"}, "at -1 location 2\n", 1, "not negative"},
        BadLine{{"AtUnknownEvent"}, "at 1 explode\n", 1, "unknown event"},
        BadLine{{"AtLocationMissingStatus"}, "at 1 location\n", 1, "missing location status"},
        BadLine{{"FixShort"}, "at 1 fixes 1 2 3\n", 1, "missing age"},
        BadLine{{"FixLong"}, "at 1 fixes 1 2 3 4 5\n", 1, "expected \";\""},
        BadLine{{"FixNotANumber"}, "at 1 fixes 1 north 3 4\n", 1, "longitude \"north\""},
        BadLine{{"FixTrailingSemicolon"}, "at 1 fixes 1 2 3 4;\n", 1, "missing latitude"},
        BadLine{{"FixLeadingSemicolon"}, "at 1 fixes ;1 2 3 4\n", 1, "latitude \";\""},
        BadLine{{"FixDoubleSemicolon"}, "at 1 fixes 1 2 3 4 ;; 1 2 3 4\n", 1, "latitude \";\""},
        BadLine{{"ErrorMissingCode"}, "at 1 error kCLErrorDomain\n", 1, "missing error code"},
        BadLine{{"ErrorCodeFraction"}, "at 1 error kCLErrorDomain 1.5\n", 1, "error code"},
        BadLine{{"CommentAfterDirective"}, "services on # on\n", 1, "unexpected \"#\""},
        BadLine{{"CarriageReturn"}, "services on\r\n", 1, "on or off"},
        BadLine{{"LaterLineCounted"}, "# one\n\n   \nlocation x\n", 4, "location status"},
        BadLine{{"SemicolonElsewhere"}, "services on;\n", 1, "unexpected \";\""}),
    RowName());

Scenario parsed(const char* text) {
  auto result = parseScenario(text);
  if (auto* error = std::get_if<ScenarioError>(&result)) {
    ADD_FAILURE() << "line " << error->line << ": " << error->problem;
    return {};
  }
  return std::get<Scenario>(std::move(result));
}

TEST(Scenario, DefaultsWhenEmpty) {
  const Scenario scenario = parsed("# nothing\n\n\t\n");
  EXPECT_TRUE(scenario.servicesOn);
  EXPECT_EQ(scenario.location, 3);
  EXPECT_EQ(scenario.queryDelay, 0);
  EXPECT_FALSE(scenario.answer);
  EXPECT_EQ(scenario.notifications.status, 2);
  EXPECT_EQ(scenario.notifications.after, 0.0);
  EXPECT_TRUE(scenario.events.empty());
  EXPECT_FALSE(scenario.trace);
}

TEST(Scenario, LaterDirectiveReplacesEarlierOneWhole) {
  const Scenario scenario = parsed(
      "notifications 1 after 3\nnotifications 0\nlocation 4\nlocation 0\nanswer 1 after "
      "2\nanswer 4 after 0.5\nservices off\nservices on\n");
  EXPECT_EQ(scenario.notifications.status, 0);
  EXPECT_EQ(scenario.notifications.after, 0.0);
  EXPECT_EQ(scenario.location, 0);
  ASSERT_TRUE(scenario.answer);
  EXPECT_EQ(scenario.answer->status, 4);
  EXPECT_EQ(scenario.answer->after, 0.5);
  EXPECT_TRUE(scenario.servicesOn);
}

TEST(Scenario, NotificationsNever) {
  EXPECT_FALSE(parsed("notifications 2 never\n").notifications.after.has_value());
}

TEST(Scenario, FixesWithSemicolonsLooseOrTouching) {
  const Scenario scenario = parsed(
      "at 0.5 fixes 1 2 3 4;5 6 7 8 ; -9 -10 nan -1e999\t;\t1e-3 +2 0x10 -5\n"
      "at 1 fixes\n");
  ASSERT_EQ(scenario.events.size(), 2u);
  const auto& delivery = std::get<standin::FixDelivery>(scenario.events[0].what);
  ASSERT_EQ(delivery.fixes.size(), 4u);
  EXPECT_EQ(delivery.fixes[1].latitude, 5);
  EXPECT_EQ(delivery.fixes[2].longitude, -10);
  EXPECT_TRUE(std::isnan(delivery.fixes[2].accuracy));
  EXPECT_TRUE(std::isinf(delivery.fixes[2].age));
  EXPECT_EQ(delivery.fixes[3].accuracy, 16);
  EXPECT_TRUE(std::get<standin::FixDelivery>(scenario.events[1].what).fixes.empty());
}

TEST(Scenario, IntegersTakeSignsAndLeadingZeros) {
  const Scenario scenario = parsed(
      "location -0007\nnotifications +9223372036854775807\nat 0 error Other "
      "-9223372036854775808\n");
  EXPECT_EQ(scenario.location, -7);
  EXPECT_EQ(scenario.notifications.status, INT64_MAX);
  EXPECT_EQ(std::get<standin::Failure>(scenario.events[0].what).code, INT64_MIN);
}

TEST(Scenario, DemoParses) { parsed(standin::demoScenario.data()); }

// What a caller sees when the scenario cannot be used.
TEST(UnusableScenario, BadLineEndsWithStatusTwoAndOneDiagnostic) {
  const std::string path = writeTemporaryFile("services on\n\nat 1 fixes 1 2\n");
  const HelperResult result = run({.environment = {"ORVANE_STANDIN_SCENARIO=" + path}});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.out, "");
  ASSERT_EQ(result.errLines().size(), 1u) << result.err;
  EXPECT_EQ(result.errLines()[0],
            "[orvane-helper] stand-in: cannot use scenario " + path + ", line 3: missing accuracy");
}

TEST(UnusableScenario, UnreadableFileEndsWithStatusTwoAndOneDiagnostic) {
  for (const std::string path : {"/nonexistent/scenario", "/"}) {
    const HelperResult result =
        run({.arguments = {"status"}, .environment = {"ORVANE_STANDIN_SCENARIO=" + path}});
    EXPECT_EQ(result.exitStatus, 2) << path;
    EXPECT_EQ(result.out, "");
    ASSERT_EQ(result.errLines().size(), 1u) << result.err;
    EXPECT_EQ(result.errLines()[0].rfind(
                  "[orvane-helper] stand-in: cannot use scenario " + path + ": ", 0),
              0u)
        << result.err;
  }
}

}  // namespace
}  // namespace orvane::testing
