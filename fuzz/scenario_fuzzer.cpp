// Parses fuzzed scenario files and checks what the stand-in makes of them.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz/fuzz_check.h"
#include "platform/standin/scenario.h"

namespace {

using orvane::standin::parseScenario;
using orvane::standin::Scenario;
using orvane::standin::ScenarioError;

using orvane::fuzzing::require;

// Not-a-number fixes are allowed, so compare the bits.
bool same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same(const orvane::standin::ScenarioFix& a, const orvane::standin::ScenarioFix& b) {
  return same(a.latitude, b.latitude) && same(a.longitude, b.longitude) &&
         same(a.accuracy, b.accuracy) && same(a.age, b.age);
}

bool same(const orvane::standin::TimedEvent& a, const orvane::standin::TimedEvent& b) {
  using namespace orvane::standin;
  if (!same(a.at, b.at) || a.what.index() != b.what.index()) return false;
  if (const auto* change = std::get_if<LocationChange>(&a.what)) {
    return change->status == std::get<LocationChange>(b.what).status;
  }
  if (const auto* failure = std::get_if<Failure>(&a.what)) {
    const auto& other = std::get<Failure>(b.what);
    return failure->domain == other.domain && failure->code == other.code;
  }
  const auto& fixes = std::get<FixDelivery>(a.what).fixes;
  const auto& others = std::get<FixDelivery>(b.what).fixes;
  if (fixes.size() != others.size()) return false;
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    if (!same(fixes[i], others[i])) return false;
  }
  return true;
}

bool same(const Scenario& a, const Scenario& b) {
  if (a.servicesOn != b.servicesOn || a.location != b.location ||
      !same(a.queryDelay, b.queryDelay) || a.trace != b.trace ||
      a.answer.has_value() != b.answer.has_value() ||
      a.notifications.status != b.notifications.status ||
      a.notifications.after.has_value() != b.notifications.after.has_value() ||
      a.events.size() != b.events.size()) {
    return false;
  }
  if (a.answer &&
      (a.answer->status != b.answer->status || !same(a.answer->after, b.answer->after))) {
    return false;
  }
  if (a.notifications.after && !same(*a.notifications.after, *b.notifications.after)) return false;
  for (std::size_t i = 0; i < a.events.size(); ++i) {
    if (!same(a.events[i], b.events[i])) return false;
  }
  return true;
}

bool same(const std::variant<Scenario, ScenarioError>& a,
          const std::variant<Scenario, ScenarioError>& b) {
  if (a.index() != b.index()) return false;
  if (const auto* error = std::get_if<ScenarioError>(&a)) {
    const auto& other = std::get<ScenarioError>(b);
    return error->line == other.line && error->problem == other.problem;
  }
  return same(std::get<Scenario>(a), std::get<Scenario>(b));
}

// The lines of a text as the stand-in counts them: a final line feed ends the
// last line rather than starting another.
std::size_t lineCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += c == '\n';
  return count + (!text.empty() && text.back() != '\n');
}

std::string_view lineAt(std::string_view text, std::size_t number) {
  for (std::size_t line = 1; line < number; ++line) text.remove_prefix(text.find('\n') + 1);
  return text.substr(0, text.find('\n'));
}

std::string_view firstWord(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  if (line[start] == ';') return line.substr(start, 1);
  return line.substr(start, line.find_first_of(" \t;", start) - start);
}

bool isTimeOrDelay(double seconds) { return std::isfinite(seconds) && seconds >= 0; }

void checkError(std::string_view text, const ScenarioError& error) {
  require(error.line >= 1 && error.line <= lineCount(text), "the error names a line of the text");
  require(!error.problem.empty(), "the error says what is wrong");
  require(error.problem.find('\n') == std::string::npos, "the problem fits on one diagnostic line");

  const std::string_view line = lineAt(text, error.line);
  const std::string_view word = firstWord(line);
  require(!word.empty() && word.front() != '#', "the refused line is neither blank nor a comment");

  // Each line stands on its own: the lines before the refused one parse, and
  // the refused one is refused alone for the same reason.
  const std::size_t before = line.data() - text.data();
  require(std::holds_alternative<Scenario>(parseScenario(text.substr(0, before))),
          "the lines before the refused one parse");
  const auto alone = parseScenario(line);
  require(std::holds_alternative<ScenarioError>(alone), "the refused line is refused alone");
  require(std::get<ScenarioError>(alone).line == 1, "alone, the refused line is line 1");
  require(std::get<ScenarioError>(alone).problem == error.problem,
          "alone, the refused line is refused for the same reason");
}

void checkScenario(std::string_view text, const Scenario& scenario) {
  require(isTimeOrDelay(scenario.queryDelay), "the query delay is a delay");
  require(!scenario.answer || isTimeOrDelay(scenario.answer->after), "the answer delay is a delay");
  require(!scenario.notifications.after || isTimeOrDelay(*scenario.notifications.after),
          "the notification delay is a delay");
  std::size_t atLines = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    atLines += firstWord(rest.substr(0, end)) == "at";
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  require(scenario.events.size() == atLines, "every at line is one event");
  for (const auto& event : scenario.events)
    require(isTimeOrDelay(event.at), "an event time is a time");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parseScenario(text);
  require(same(parsed, parseScenario(text)), "parsing is deterministic");
  if (const auto* error = std::get_if<ScenarioError>(&parsed)) {
    checkError(text, *error);
  } else {
    checkScenario(text, std::get<Scenario>(parsed));
    // Comments and blank lines change nothing.
    const std::string padded = "# a comment\n\n \t\n" + std::string(text) + "\n#";
    require(same(parsed, parseScenario(padded)), "comments and blank lines change nothing");
  }
  return 0;
}
