// The scenario file's parser: one directive a line, read whole before any of
// it is used, or refused with the line and the problem.
#include "platform/standin/scenario.h"

#include <cmath>
#include <limits>

#include "app/c_locale.h"

namespace orvane::standin {

const std::string_view demoScenario = R"(# A demonstration only: the position is made up.
services on
location 3
notifications 2
at 0.1 fixes 51.4778000 -0.0015000 35 0
)";

namespace {

// Words are separated by spaces or tabs; a ";" is a word of its own even
// where it touches its neighbours.
std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t index = 0;
  while (index < line.size()) {
    const char c = line[index];
    if (c == ' ' || c == '\t') {
      ++index;
    } else if (c == ';') {
      words.push_back(line.substr(index, 1));
      ++index;
    } else {
      const std::size_t end = line.find_first_of(" \t;", index);
      const std::size_t length = (end == std::string_view::npos ? line.size() : end) - index;
      words.push_back(line.substr(index, length));
      index += length;
    }
  }
  return words;
}

// Appended piece by piece into one string: GCC 12 at -O3 warns of a
// memcpy overlap (-Wrestrict) that cannot happen in "\"" + std::string + "\"".
std::string quoted(std::string_view word) {
  std::string text;
  text.reserve(word.size() + 2);
  text += '"';
  text += word;
  text += '"';
  return text;
}

// Reads the words of one directive, or says what is wrong with them.
class Directive {
 public:
  explicit Directive(std::vector<std::string_view> words) : words(std::move(words)) {}

  const std::string& problem() const { return error; }
  bool ok() const { return error.empty(); }
  std::size_t remaining() const { return words.size() - next; }

  std::string_view word(const char* what) {
    if (!ok()) return {};
    if (next == words.size()) {
      fail(std::string("missing ") + what);
      return {};
    }
    return words[next++];
  }

  void expect(std::string_view keyword) {
    const std::string_view found = word(quoted(keyword).c_str());
    if (ok() && found != keyword) fail("expected " + quoted(keyword) + ", found " + quoted(found));
  }

  double number(const char* what) {
    const std::string_view text = word(what);
    if (!ok()) return 0;
    const auto value = readDouble(text);
    if (!value) fail(std::string(what) + " " + quoted(text) + " is not a number");
    return value.value_or(0);
  }

  // Times and delays: finite and not negative.
  double seconds(const char* what) {
    const std::string_view text = words.size() > next ? words[next] : std::string_view{};
    const double value = number(what);
    if (ok() && !(std::isfinite(value) && value >= 0)) {
      fail(std::string(what) + " " + quoted(text) + " must be finite and not negative");
    }
    return value;
  }

  long long integer(const char* what, long long lowest, long long highest) {
    const std::string_view text = word(what);
    if (!ok()) return 0;
    const auto value = readInteger(text);
    if (!value) {
      fail(std::string(what) + " " + quoted(text) + " is not an integer in range");
    } else if (*value < lowest || *value > highest) {
      fail(std::string(what) + " " + quoted(text) + " is out of range");
    }
    return value.value_or(0);
  }

  AuthorizationStatus locationStatus() {
    return static_cast<AuthorizationStatus>(
        integer("location status", std::numeric_limits<AuthorizationStatus>::min(),
                std::numeric_limits<AuthorizationStatus>::max()));
  }

  std::int64_t wideInteger(const char* what) {
    return integer(what, std::numeric_limits<std::int64_t>::min(),
                   std::numeric_limits<std::int64_t>::max());
  }

  bool onOff(const char* what) {
    const std::string_view text = word(what);
    if (ok() && text != "on" && text != "off") {
      fail(std::string(what) + " must be on or off, not " + quoted(text));
    }
    return text == "on";
  }

  void end() {
    if (ok() && next < words.size()) fail("unexpected " + quoted(words[next]));
  }

  void fail(std::string problem) {
    if (ok()) error = std::move(problem);
  }

 private:
  std::vector<std::string_view> words;
  std::size_t next = 0;
  std::string error;
};

FixDelivery readFixes(Directive& directive) {
  FixDelivery delivery;
  if (directive.remaining() == 0) return delivery;  // an empty delivery
  for (;;) {
    ScenarioFix fix;
    fix.latitude = directive.number("latitude");
    fix.longitude = directive.number("longitude");
    fix.accuracy = directive.number("accuracy");
    fix.age = directive.number("age");
    if (!directive.ok()) return delivery;
    delivery.fixes.push_back(fix);
    if (directive.remaining() == 0) return delivery;
    directive.expect(";");
  }
}

TimedEvent readTimedEvent(Directive& directive) {
  TimedEvent event;
  event.at = directive.seconds("time");
  const std::string_view kind = directive.word("event (location, fixes or error)");
  if (!directive.ok()) return event;
  if (kind == "location") {
    event.what = LocationChange{directive.locationStatus()};
  } else if (kind == "fixes") {
    event.what = readFixes(directive);
  } else if (kind == "error") {
    Failure failure;
    failure.domain = std::string(directive.word("error domain"));
    failure.code = directive.wideInteger("error code");
    event.what = std::move(failure);
  } else {
    directive.fail("unknown event " + quoted(kind) + " (location, fixes or error)");
  }
  return event;
}

NotificationAnswer readNotifications(Directive& directive) {
  NotificationAnswer answer;
  answer.status = directive.wideInteger("notification status");
  if (!directive.ok() || directive.remaining() == 0) return answer;
  const std::string_view when = directive.word("after or never");
  if (when == "never") {
    answer.after.reset();
  } else if (when == "after") {
    answer.after = directive.seconds("delay");
  } else {
    directive.fail("expected \"after\" or \"never\", found " + quoted(when));
  }
  return answer;
}

// Reads one directive into `scenario`; returns what is wrong, or nothing.
std::string apply(std::vector<std::string_view> words, Scenario& scenario) {
  Directive directive(std::move(words));
  const std::string_view name = directive.word("directive");
  if (name == "services") {
    scenario.servicesOn = directive.onOff("services");
  } else if (name == "location") {
    scenario.location = directive.locationStatus();
  } else if (name == "query-delay") {
    scenario.queryDelay = directive.seconds("delay");
  } else if (name == "answer") {
    PermissionAnswer answer;
    answer.status = directive.locationStatus();
    directive.expect("after");
    answer.after = directive.seconds("delay");
    scenario.answer = answer;
  } else if (name == "notifications") {
    scenario.notifications = readNotifications(directive);
  } else if (name == "at") {
    TimedEvent event = readTimedEvent(directive);
    if (directive.ok()) scenario.events.push_back(std::move(event));
  } else if (name == "trace") {
    scenario.trace = directive.onOff("trace");
  } else {
    directive.fail("unknown directive " + quoted(name));
  }
  directive.end();
  return directive.problem();
}

bool isIgnored(const std::vector<std::string_view>& words) {
  return words.empty() || words.front().front() == '#';
}

}  // namespace

std::variant<Scenario, ScenarioError> parseScenario(std::string_view text) {
  Scenario scenario;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

    const auto words = splitWords(line);
    if (isIgnored(words)) continue;
    // A scenario is parsed whole before it is used, so a later error leaves
    // nothing half-applied.
    if (std::string problem = apply(words, scenario); !problem.empty()) {
      return ScenarioError{lineNumber, std::move(problem)};
    }
  }
  return scenario;
}

}  // namespace orvane::standin
