// orvane-helper against hostile peers: each case builds a hostile world
// (world.sh: a fake GeoClue or a fake desktop portal that misbehaves in one
// scripted way, on a private bus, perhaps behind a bus front that is frozen,
// full, or freezes or dies on cue) and runs the real helper in it, on the
// GeoClue path and as a Flatpak application on the portal path, in the
// location run and in the status report. Whatever the peer does, the run
// keeps the contract whole: exactly one report line of the contract's forms
// with the exit status that goes with it, the end within the run's bound, no
// signal, and every diagnostic a line of its own with the prefix.
//
// A machine that cannot build a world skips every case with the reason,
// unless ORVANE_GEOCLUE_REQUIRED is set, as in CI, where that fails instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/geoclue/world.h"
#include "tests/helper_process.h"
#include "tests/run_bounds.h"

namespace orvane::testing {
namespace {

// The location run's wait, and each question asked before its watchdog: the
// portal's permission store (portal path only), the service's probe and the
// location manager's own connection. The status report asks the probe (and
// on the portal path the store) before its 5 s watchdog.
constexpr int wait = 4;

const std::string prefix = "[orvane-helper] ";
const std::string deniedLine = "{\"error\":\"denied\"}\n";
const std::string timeoutLine = "{\"error\":\"timeout\"}\n";
// What the genuine service gives (fake_service.py's GENUINE).
const std::string genuineFixLine =
    "{\"latitude\":51.5007000,\"longitude\":-0.1246000,\"accuracyMetres\":12.0}\n";

enum class Path { geoClue, portal };
enum class Mode { location, status };

// How the location run ends.
enum class Ending {
  genuineFix,   // with the genuine service's position
  servicesOff,  // the denied line, for the service is not there to be had
  timeout,      // the watchdog's line at the wait
};

struct Case : Named {
  const char* misbehaviour;  // fake_service.py's
  const char* front;         // bus_front.py's mode, or "" for none
  Ending ending;
  // Diagnostics of the location run that must begin with these, "{bus}"
  // and "{service}" filled in for the path.
  std::vector<std::string> says = {};
  // Diagnostics that must not appear in it at all.
  std::vector<std::string> neverSays = {};
  // The status report's location word is "denied" rather than the path's
  // usual one.
  bool statusDenied = false;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      Case{{"GenuineService"}, "valid", "", Ending::genuineFix},
      // The bus.
      Case{{"FrozenBus"},
           "valid",
           "frozen",
           Ending::servicesOff,
           {"location services off: the {bus} did not answer within 1 s"},
           {},
           true},
      Case{{"FullListenBacklog"},
           "valid",
           "full",
           Ending::servicesOff,
           {"location services off: the {bus} did not answer within 1 s"},
           {},
           true},
      // The questions and the run itself all go over the probe's
      // connection: a bus that answers no connection made after it is no
      // matter.
      Case{{"BusFreezesAfterTheProbe"}, "freeze-bus-after-probe", "relay", Ending::genuineFix},
      Case{{"BusDiesAtTheProbe"},
           "cut-bus-at-probe",
           "relay",
           Ending::servicesOff,
           {"location services off: the {bus} closed the connection"},
           {},
           true},
      Case{{"BusDiesMidRun"},
           "cut-bus-at-start",
           "relay",
           Ending::timeout,
           {"error: lost the connection to the {bus}"}},
      // Nothing can be asked on a bus that is gone: the portal path's check
      // on a silent session must not keep trying.
      Case{{"BusDiesAfterTheStart"},
           "cut-bus-after-start",
           "relay",
           Ending::timeout,
           {"error: lost the connection to the {bus}"},
           {"error: cannot send a call to the desktop portal"}},
      // Readings that are no fix, each followed by a valid one.
      Case{{"LatitudeMissing"},
           "missing-latitude",
           "",
           Ending::genuineFix,
           {"error: {service}'s location reading passed over: no Latitude"}},
      Case{{"LongitudeMissing"},
           "missing-longitude",
           "",
           Ending::genuineFix,
           {"error: {service}'s location reading passed over: no Longitude"}},
      Case{{"AccuracyMissing"},
           "missing-accuracy",
           "",
           Ending::genuineFix,
           {"error: {service}'s location reading passed over: no Accuracy"}},
      Case{{"EmptyReading"},
           "empty-reading",
           "",
           Ending::genuineFix,
           {"error: {service}'s location reading passed over: no Latitude; no Longitude; no "
            "Accuracy"}},
      Case{{"ReadingOfWrongTypes"},
           "wrong-types",
           "",
           Ending::genuineFix,
           {"error: {service}'s location reading passed over: Latitude is of type 's', not a "
            "double; Longitude is of type 'i', not a double; Accuracy is of type 'u', not a "
            "double; Timestamp is of type '(ss)', not '(tt)'"}},
      Case{{"ReadingNotFinite"},
           "not-finite",
           "",
           Ending::genuineFix,
           {"error: {service}'s location reading passed over: Latitude is not finite (nan); "
            "Accuracy is not finite (inf)"}},
      // 1970, and so stale: passed over in silence.
      Case{{"TimestampZero"}, "timestamp-zero", "", Ending::genuineFix},
      // No moment given at all: the present one.
      Case{{"NoTimestamp"}, "no-timestamp", "", Ending::genuineFix},
      Case{{"StormOfInvalidReadings"}, "storm", "", Ending::genuineFix},
      // Others than the service, and the service on other paths, first.
      Case{{"NamePassesToAnotherConnection"}, "name-passes", "", Ending::genuineFix},
      Case{{"SpoofedSender"}, "spoofed-sender", "", Ending::genuineFix},
      Case{{"SpoofedPath"}, "spoofed-path", "", Ending::genuineFix},
      Case{{"UpdateOfWrongTypes"},
           "wrong-signal-types",
           "",
           Ending::genuineFix,
           {"error: cannot read {service}'s location update"}},
      // The service itself.
      Case{{"ReplyOfWrongType"},
           "wrong-reply-type",
           "",
           Ending::timeout,
           {"error: cannot read {service}'s"}},
      Case{{"ServiceNeverReplies"}, "never-replies", "", Ending::timeout},
      Case{{"ServiceExitsMidRun"},
           "exits-mid-run",
           "",
           Ending::timeout,
           {"error: org.freedesktop.DBus.Error.NoReply: "}},
      // Its error texts.
      Case{{"ErrorWithLineBreaks"},
           "error-line-breaks",
           "",
           Ending::timeout,
           {"error: org.example.Hostile.Failed: first\\n[orvane-helper] status changed: "
            "2\\nthird\\r\\n"},
           {"status changed: 2"}},
      Case{{"HugeError"},
           "error-huge",
           "",
           Ending::timeout,
           {"error: org.example.Hostile.Failed: hostile hostile "}},
      Case{{"ErrorFullOfControlCharacters"},
           "error-control-characters",
           "",
           Ending::timeout,
           {"error: org.example.Hostile.Failed: \\x01\\x02\\x03"}},
  };
  return table;
}

struct Trial {
  const Case* row;
  Path path;
  Mode mode;
};

std::ostream& operator<<(std::ostream& out, const Trial& trial) {
  return out << trial.row->name
             << (trial.path == Path::geoClue ? " on the GeoClue path" : " on the portal path")
             << (trial.mode == Mode::location ? ", location run" : ", status report");
}

std::vector<Trial> trials() {
  std::vector<Trial> all;
  for (const Case& row : cases()) {
    for (const Path path : {Path::geoClue, Path::portal}) {
      for (const Mode mode : {Mode::location, Mode::status}) all.push_back(Trial{&row, path, mode});
    }
  }
  return all;
}

std::string trialName(const ::testing::TestParamInfo<Trial>& info) {
  const Trial& trial = info.param;
  return std::string(trial.row->name) + (trial.path == Path::geoClue ? "GeoClue" : "Portal") +
         (trial.mode == Mode::location ? "Location" : "Status");
}

std::string filledIn(std::string text, Path path) {
  const auto replace = [&text](const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  replace("{bus}", path == Path::geoClue ? "system bus" : "session bus");
  replace("{service}", path == Path::geoClue ? "GeoClue" : "the portal");
  return text;
}

// The one report line, of one of the contract's forms, with its status.
void expectOneContractLine(const HelperResult& result) {
  static const std::string word = R"re("(granted|denied|not-determined)")re";
  static const std::regex fix(R"(\{"latitude":-?[0-9]+\.[0-9]{7},"longitude":-?[0-9]+\.[0-9]{7},)"
                              R"("accuracyMetres":[0-9]+\.[0-9]\}\n)");
  static const std::regex permission(R"(\{"location":)" + word + R"(,"notifications":)" + word +
                                     R"(\}\n)");
  static const std::regex fallback(R"(\{"location":)" + word + R"(,"notifications":"unknown"\}\n)");
  const std::string& out = result.out;
  if (std::regex_match(out, fix) || std::regex_match(out, permission)) {
    EXPECT_EQ(result.exitStatus, 0) << out;
  } else if (out == deniedLine || out == timeoutLine || std::regex_match(out, fallback)) {
    EXPECT_EQ(result.exitStatus, 1) << out;
  } else {
    ADD_FAILURE() << "not one line of the contract's forms: \"" << out << "\"";
  }
}

// Every diagnostic a line of its own, with the prefix, and nothing in it
// that a reader could take for the end of a line or a terminal's command.
void expectWellFormedDiagnostics(const HelperResult& result) {
  const std::string& err = result.err;
  if (!err.empty()) {
    EXPECT_EQ(err.back(), '\n') << "an unfinished diagnostic";
  }
  for (const std::string& line : result.errLines()) {
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << "a line without the prefix: " << line.substr(0, 200);
  }
  for (std::size_t i = 0; i < err.size(); ++i) {
    const auto byte = static_cast<unsigned char>(err[i]);
    const auto next = i + 1 < err.size() ? static_cast<unsigned char>(err[i + 1]) : 0;
    const auto third = i + 2 < err.size() ? static_cast<unsigned char>(err[i + 2]) : 0;
    const bool control = (byte < 0x20 && byte != '\n') || byte == 0x7f;
    const bool c1 = byte == 0xc2 && next >= 0x80 && next <= 0x9f;
    const bool separator = byte == 0xe2 && next == 0x80 && (third == 0xa8 || third == 0xa9);
    if (control || c1 || separator) {
      ADD_FAILURE() << "a raw control character at byte " << i << " of the diagnostics";
      return;
    }
  }
}

class Hostile : public ::testing::TestWithParam<Trial> {
 protected:
  void SetUp() override { requireWorld(ORVANE_HOSTILE_WORLD); }

  // Brings the case's world up or fails it.
  void bringUp() {
    const Trial& trial = GetParam();
    std::vector<std::string> options{trial.path == Path::geoClue ? "geoclue" : "portal",
                                     trial.row->misbehaviour};
    if (*trial.row->front != '\0') options.insert(options.end(), {"--front", trial.row->front});
    ASSERT_EQ(world.up(options), "");
  }

  HelperResult runHelper() const {
    const Trial& trial = GetParam();
    std::vector<std::string> arguments{"status"};
    if (trial.mode == Mode::location) arguments = {"location", std::to_string(wait)};
    if (trial.path == Path::geoClue) {
      return orvane::testing::run(
          {.executable = ORVANE_HELPER_PATH,
           .arguments = arguments,
           .environment = {"DBUS_SYSTEM_BUS_ADDRESS=" + world.file("helper-bus")},
           .killAfterSeconds = 30});
    }
    arguments.insert(arguments.begin(), ORVANE_HELPER_PATH);
    return orvane::testing::run(
        {.executable = world.dir() + "/app", .arguments = arguments, .killAfterSeconds = 30});
  }

  // The longest the run may take: its watchdog, after the questions asked
  // before it.
  double bound() const {
    const Trial& trial = GetParam();
    const bool portal = trial.path == Path::portal;
    if (trial.mode == Mode::status) return (portal ? 2 : 1) * questionBudget + fallbackSeconds;
    return (portal ? 3 : 2) * questionBudget + wait;
  }

  World world{ORVANE_HOSTILE_WORLD, ORVANE_WORLD_TOOLS};
};

TEST_P(Hostile, KeepsTheContract) {
  ASSERT_NO_FATAL_FAILURE(bringUp());
  const Trial& trial = GetParam();
  const Case& row = *trial.row;
  const HelperResult result = runHelper();

  EXPECT_EQ(result.signal, 0) << "ended by a signal";
  expectOneContractLine(result);
  EXPECT_LT(result.seconds, bound() + lateness);
  expectWellFormedDiagnostics(result);

  if (trial.mode == Mode::status) {
    const std::string usual = trial.path == Path::geoClue ? "granted" : "not-determined";
    EXPECT_EQ(result.out, "{\"location\":\"" + (row.statusDenied ? "denied" : usual) +
                              "\",\"notifications\":\"granted\"}\n");
    EXPECT_EQ(result.err, "");
    return;
  }
  switch (row.ending) {
    case Ending::genuineFix:
      EXPECT_EQ(result.out, genuineFixLine) << result.err;
      break;
    case Ending::servicesOff:
      EXPECT_EQ(result.out, deniedLine) << result.err;
      break;
    case Ending::timeout:
      EXPECT_EQ(result.out, timeoutLine) << result.err;
      break;
  }
  const std::vector<std::string> messages = result.diagnostics();
  for (const std::string& expected : row.says) {
    const std::string text = filledIn(expected, trial.path);
    EXPECT_TRUE(
        std::any_of(messages.begin(), messages.end(),
                    [&text](const std::string& message) { return message.rfind(text, 0) == 0; }))
        << "no diagnostic begins \"" << text << "\":\n"
        << result.err.substr(0, 2000);
  }
  for (const std::string& unexpected : row.neverSays) {
    EXPECT_EQ(std::count(messages.begin(), messages.end(), unexpected), 0) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, Hostile, ::testing::ValuesIn(trials()), trialName);

}  // namespace
}  // namespace orvane::testing
