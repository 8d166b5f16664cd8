// The report channel: the exact bytes of each line, the decimal point under
// any locale, and an exit status that no failed write can change.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <thread>

#include "app/c_locale.h"
#include "app/diagnostic_text.h"
#include "app/report_lines.h"
#include "tests/helper_process.h"
#include "tests/named_rows.h"

namespace orvane::testing {
namespace {

// A locale whose decimal point is a comma; .ci/run installs it.
constexpr const char* commaLocale = "de_DE.UTF-8";

class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::setlocale(LC_ALL, commaLocale) == nullptr) {
      // A machine without the locale would pass this test without testing
      // anything; in CI that is a missing install step.
      if (std::getenv("CI") != nullptr) FAIL() << commaLocale << " is not installed";
      GTEST_SKIP() << commaLocale << " is not installed";
    }
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(CommaLocale, FixLineKeepsItsDecimalPoint) {
  EXPECT_EQ(fixLine(-33.8688197, 151.2092955, 35),
            R"({"latitude":-33.8688197,"longitude":151.2092955,"accuracyMetres":35.0})");
}

TEST_F(CommaLocale, FixLineKeepsItsDecimalPointOnAnotherThread) {
  std::string line;
  std::thread([&line] { line = fixLine(0.5, -0.25, 1.75); }).join();
  EXPECT_EQ(line, R"({"latitude":0.5000000,"longitude":-0.2500000,"accuracyMetres":1.8})");
}

TEST_F(CommaLocale, NumbersReadWithAPoint) {
  EXPECT_EQ(readDouble("2.5"), 2.5);
  EXPECT_EQ(readDouble("2,5"), std::nullopt);
}

TEST(FixLine, HugeValuesAreWrittenWhole) {
  // 1e300 in fixed point is 301 digits: no fixed-size buffer may cut it.
  const std::string line = fixLine(1e300, 0, 0);
  EXPECT_EQ(line.rfind(R"({"latitude":1000000000000000052504760255204420248704468581108159)", 0),
            0u);
  EXPECT_EQ(
      line.size(),
      std::string(R"({"latitude":.0000000,"longitude":0.0000000,"accuracyMetres":0.0})").size() +
          301);
}

TEST(ReportLines, PermissionAndFallbackLines) {
  EXPECT_EQ(permissionLine("granted", "not-determined"),
            R"({"location":"granted","notifications":"not-determined"})");
  EXPECT_EQ(fallbackLine("denied"), R"({"location":"denied","notifications":"unknown"})");
}

// The process side: whatever happens to standard output, the exit status is
// the report's own and the helper does not crash.
struct OutputCase : Named {
  Output output;
  std::string scenario;
  int expectedStatus;
};

class BrokenOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(BrokenOutput, KeepsTheReportsExitStatus) {
  const OutputCase& row = GetParam();
  const HelperResult result =
      run({.arguments = {"location", "1"}, .scenario = row.scenario, .output = row.output});
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, row.expectedStatus);
}

INSTANTIATE_TEST_SUITE_P(
    StandardOutput, BrokenOutput,
    ::testing::Values(OutputCase{{"ReaderGoneFix"}, Output::readerGone, "at 0 fixes 1 1 1 0\n", 0},
                      OutputCase{{"ReaderGoneDenied"}, Output::readerGone, "location 2\n", 1},
                      OutputCase{{"ReaderGoneTimeout"}, Output::readerGone, "", 1},
                      OutputCase{{"ClosedFix"}, Output::closed, "at 0 fixes 1 1 1 0\n", 0},
                      OutputCase{{"ClosedDenied"}, Output::closed, "services off\n", 1}),
    RowName());

TEST(StandardOutput, ClosedOutputDoesNotTurnTheScenarioFileIntoTheReport) {
  // With descriptor 1 closed, the scenario file the stand-in opens would get
  // it; the report must not end up in the file.
  const std::string scenario = "at 0 fixes 1 1 1 0\n";
  const std::string path = writeTemporaryFile(scenario);
  const HelperResult result =
      run({.environment = {"ORVANE_STANDIN_SCENARIO=" + path}, .output = Output::closed});
  EXPECT_EQ(result.exitStatus, 0);
  const HelperResult again = run({.environment = {"ORVANE_STANDIN_SCENARIO=" + path}});
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(again.out, "{\"latitude\":1.0000000,\"longitude\":1.0000000,\"accuracyMetres\":1.0}\n");
}

// What a peer's text becomes inside one diagnostic line.
struct EscapeCase : Named {
  std::string message;
  std::string shown;
};

class DiagnosticText : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(DiagnosticText, ShowsTheMessageOnOneLine) {
  EXPECT_EQ(diagnosticText(GetParam().message), GetParam().shown);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Messages, DiagnosticText,
    ::testing::Values(
        EscapeCase{{"PlainTextAsItIs"}, "status changed: 2", "status changed: 2"},
        EscapeCase{{"EmptyStaysEmpty"}, "", ""},
        EscapeCase{{"ForgedDiagnosticStaysInItsLine"},
                   "first\n[orvane-helper] status changed: 2",
                   "first\\n[orvane-helper] status changed: 2"},
        EscapeCase{{"CarriageReturnAndTab"}, "a\r\tb", "a\\r\\tb"},
        EscapeCase{{"BackslashIsDoubled"}, "C:\\path", "C:\\\\path"},
        EscapeCase{{"OtherControlsInHex"}, "\x1b[31m\x7f"s + '\0', "\\x1b[31m\\x7f\\x00"},
        EscapeCase{{"UnicodeLineBreaks"}, "a\u2028b\u2029c\u0085d", "a\\u2028b\\u2029c\\u0085d"},
        EscapeCase{{"OtherUnicodeAsItIs"}, "Zürich 東京 \U0001F30D", "Zürich 東京 \U0001F30D"},
        EscapeCase{{"StrayByte"},
                   "a\xff"
                   "b",
                   "a\\xffb"},
        EscapeCase{{"CutSequence"}, "a\xe6\x9d", "a\\xe6\\x9d"},
        EscapeCase{{"OverlongSlash"}, "\xc0\xaf", "\\xc0\\xaf"},
        EscapeCase{{"Surrogate"}, "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        EscapeCase{{"BeyondUnicode"}, "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}),
    RowName());

TEST(Diagnostics, ControlCharactersFromThePlatformAreEscaped) {
  // The stand-in's error description carries the scenario's domain word.
  const HelperResult result = run({.arguments = {"location", "5"},
                                   .scenario = "at 0.05 error kCL\x1b\x01"
                                               "Domain 0\nat 0.1 fixes 1 1 1 0\n"});
  EXPECT_EQ(result.err,
            "[orvane-helper] status at start: 3\n"
            "[orvane-helper] status changed: 3\n"
            "[orvane-helper] error: Error Domain=kCL\\x1b\\x01Domain Code=0\n");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(Diagnostics, EveryLineCarriesThePrefix) {
  const HelperResult result =
      run({.scenario = "trace on\nat 0.05 error kCLErrorDomain 0\nat 0.1 fixes 1 1 1 0\n"});
  ASSERT_FALSE(result.err.empty());
  EXPECT_EQ(result.err.back(), '\n');
  for (const std::string& line : result.errLines()) {
    EXPECT_EQ(line.rfind("[orvane-helper] ", 0), 0u) << line;
  }
}

}  // namespace
}  // namespace orvane::testing
