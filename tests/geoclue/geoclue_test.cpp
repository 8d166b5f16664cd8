// orvane-helper end to end against a real GeoClue: each case builds a private
// world with world.sh (its own system bus, GeoClue with our configuration,
// an agent, an NMEA feeder, a GeoIP trap), runs the helper in it as a caller
// would, and tears the world down.
//
// A machine that cannot build a world (not root, no unshare, GeoClue not
// installed) skips every case with the reason, unless
// ORVANE_GEOCLUE_REQUIRED is set, as in CI, where that fails instead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "tests/geoclue/world.h"
#include "tests/helper_process.h"
#include "tests/run_bounds.h"

namespace orvane::testing {
namespace {

// How long GetClient may wait for an agent where the helper's own question
// had the bus start GeoClue.
constexpr double agentRegistrationBudget = 3.0;
// How long after GeoClue's start a slow agent registers: longer than one
// question's budget.
constexpr double agentDelay = 1.5;
// The questions of one reading before the watchdog: GeoClue's level (with the
// bus's answer before it) and GetClient, each within a budget.
constexpr double readingQuestions = 2 * questionBudget;

const std::string deniedLine = "{\"error\":\"denied\"}\n";
const std::string bundleId = ORVANE_BUNDLE_ID;

std::string statusLine(const std::string& location) {
  return "{\"location\":\"" + location + "\",\"notifications\":\"granted\"}\n";
}

// GeoClue's refusal of the application by its configuration, word for word.
std::string configurationRefusal() {
  return "error: org.freedesktop.DBus.Error.AccessDenied: '" + bundleId +
         "' disallowed by configuration for UID " + std::to_string(geteuid());
}

class GeoClue : public ::testing::Test {
 protected:
  void SetUp() override { requireWorld(ORVANE_GEOCLUE_WORLD); }

  // Brings the world up or fails the case.
  void bringUp(const std::vector<std::string>& options) {
    const std::string problem = world.up(options);
    ASSERT_EQ(problem, "");
    address = world.systemBus();
  }

  // The helper on the world's machine, with no session bus: nothing but
  // GeoClue to ask.
  HelperResult runHelper(const std::string& bus, std::vector<std::string> arguments) const {
    return world.host(ORVANE_HELPER_PATH, std::move(arguments),
                      {"DBUS_SYSTEM_BUS_ADDRESS=" + bus, "DBUS_SESSION_BUS_ADDRESS="});
  }
  HelperResult runHelper(std::vector<std::string> arguments) const {
    return runHelper(address, std::move(arguments));
  }

  World world{ORVANE_GEOCLUE_WORLD, ORVANE_GEOCLUE_TOOLS};
  std::string address;  // the world's system bus
};

class GeoClueFix : public GeoClue, public ::testing::WithParamInterface<Position> {};

TEST_P(GeoClueFix, ReportsTheFedPosition) {
  const Position& row = GetParam();
  bringUp({"--position", std::to_string(row.latitude), std::to_string(row.longitude)});
  const HelperResult result = runHelper({"location", "5"});
  expectFedFix(result, row.latitude, row.longitude);
  EXPECT_EQ(result.diagnostics(), std::vector<std::string>{"status at start: 4"});
}

INSTANTIATE_TEST_SUITE_P(Positions, GeoClueFix,
                         ::testing::Values(Position{{"NorthEast"}, 48.1173, 11.5167},
                                           Position{{"South"}, -33.8688197, 151.2092955},
                                           Position{{"West"}, 40.7127753, -74.0059728},
                                           Position{{"SouthWest"}, -22.9068467, -43.1728965}),
                         RowName());

// GeoClue starts a client outside any sandbox without asking its agent, so
// neither the run nor the status can put a prompt in front of the user.
TEST_F(GeoClue, NeverAsksTheAgent) {
  bringUp({"--agent", "switchable"});
  expectFedFix(runHelper({"location", "5"}), 48.1173, 11.5167);
  EXPECT_EQ(runHelper({"status"}).out, statusLine("granted"));
  EXPECT_EQ(world.agentRecords(), std::vector<std::string>{});
}

// The status word, then the next location run, in one world: "denied"
// where the run ends with the denied line, "granted" where it gets its fix.
struct Agreement : Named {
  std::vector<std::string> options;  // for world.sh; "--no-bus" runs against no bus at all
  const char* word;                  // the status word
  // The run's diagnostics: exact, or, for a "location services off: "
  // line, how it begins.
  std::vector<std::string> diagnostics;
  double statusSeconds;  // the status report ends within this
  double runSeconds;     // and the run within this
};

class GeoClueAgreement : public GeoClue, public ::testing::WithParamInterface<Agreement> {
 protected:
  std::string busAddress() {
    const auto& options = GetParam().options;
    const bool noBus = !options.empty() && options.front() == "--no-bus";
    bringUp(noBus ? std::vector<std::string>{"--geoclue", "none"} : options);
    return noBus ? world.absentBus() : address;
  }
};

TEST_P(GeoClueAgreement, StatusSaysWhatTheNextRunDoes) {
  const Agreement& row = GetParam();
  const std::string bus = busAddress();
  const HelperResult status = runHelper(bus, {"status"});
  EXPECT_EQ(status.out, statusLine(row.word));
  EXPECT_EQ(status.exitStatus, 0);
  EXPECT_EQ(status.err, "");
  EXPECT_LT(status.seconds, row.statusSeconds);

  const HelperResult result = runHelper(bus, {"location", "5"});
  if (std::string(row.word) == "granted") {
    expectFedFix(result, 48.1173, 11.5167);
  } else {
    EXPECT_EQ(result.out, deniedLine);
    EXPECT_EQ(result.exitStatus, 1);
  }
  const std::vector<std::string> messages = result.diagnostics();
  ASSERT_EQ(messages.size(), row.diagnostics.size()) << result.err;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (row.diagnostics[i].starts_with("location services off: ")) {
      EXPECT_TRUE(messages[i].starts_with(row.diagnostics[i])) << messages[i];
    } else {
      EXPECT_EQ(messages[i], row.diagnostics[i]);
    }
  }
  EXPECT_LT(result.seconds, row.runSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, GeoClueAgreement,
    ::testing::Values(
        Agreement{{"GeoClueWorking"},
                  {},
                  "granted",
                  {"status at start: 4"},
                  linuxStatusBound,
                  linuxLocationBound(5)},
        Agreement{{"AllowedForTheUser"},
                  {"--only-users", bundleId, std::to_string(geteuid())},
                  "granted",
                  {"status at start: 4"},
                  linuxStatusBound,
                  linuxLocationBound(5)},
        Agreement{{"ConfigurationRefuses"},
                  {"--refuse", bundleId},
                  "denied",
                  {"status at start: 2", configurationRefusal(), "status changed: 2"},
                  linuxStatusBound,
                  linuxLocationBound(5)},
        Agreement{{"ConfigurationLeavesTheUserOut"},
                  {"--only-users", bundleId, std::to_string(geteuid() + 1) + ";"},
                  "denied",
                  {"status at start: 2", configurationRefusal(), "status changed: 2"},
                  linuxStatusBound,
                  linuxLocationBound(5)},
        // GeoClue holds GetClient until an agent of the user registers, which
        // here never happens: each reading waits its budget out.
        Agreement{{"NoAgent"},
                  {"--no-agent"},
                  "denied",
                  {"location services off: no GeoClue agent serves this user (GetClient had no "
                   "answer within 1 s)"},
                  2 * readingQuestions + lateness,
                  readingQuestions + lateness},
        // The status report has the bus start GeoClue, whose agent registers
        // only once it has appeared, later than the usual budget.
        Agreement{{"AgentRegisteringOnceTheBusStartsGeoClue"},
                  {"--geoclue", "on-demand", "--agent", "switchable", "--agent-delay",
                   std::to_string(agentDelay)},
                  "granted",
                  {"status at start: 4"},
                  linuxStatusBound,
                  linuxLocationBound(5)},
        Agreement{{"NoAgentOnceTheBusStartsGeoClue"},
                  {"--geoclue", "on-demand", "--agent", "none"},
                  "denied",
                  {"location services off: no GeoClue agent serves this user (GetClient had no "
                   "answer within 1 s)"},
                  agentRegistrationBudget + questionBudget + readingQuestions + lateness,
                  readingQuestions + lateness},
        // GeoClue running with no source at all, offline without a GPS: its
        // available accuracy stays none, which each reading watches for a
        // budget, since a GeoClue started a moment ago reads none too.
        Agreement{{"NoSourceAtAll"},
                  {"--source", "offline"},
                  "denied",
                  {"location services off: GeoClue has no source of positions (available "
                   "accuracy none for 1 s)"},
                  2 * (readingQuestions + questionBudget) + lateness,
                  readingQuestions + questionBudget + lateness},
        // The status report has the bus start it: its sources have the
        // agent's budget from that start to come up.
        Agreement{
            {"NoSourceOnceTheBusStartsGeoClue"},
            {"--source", "offline", "--geoclue", "on-demand", "--agent", "switchable"},
            "denied",
            {"location services off: GeoClue has no source of positions (available "
             "accuracy none for 1 s)"},
            agentRegistrationBudget + questionBudget + readingQuestions + questionBudget + lateness,
            readingQuestions + questionBudget + lateness},
        Agreement{{"NoBusAtAll"},
                  {"--no-bus"},
                  "denied",
                  {"location services off: cannot connect to the system bus"},
                  linuxStatusBound,
                  linuxLocationBound(5)},
        Agreement{{"BusWithoutGeoClue"},
                  {"--geoclue", "none"},
                  "denied",
                  {"location services off: GeoClue is not on the system bus"},
                  linuxStatusBound,
                  linuxLocationBound(5)},
        Agreement{{"GeoClueThatCannotStart"},
                  {"--geoclue", "broken"},
                  "denied",
                  {"location services off: GeoClue cannot be started"},
                  linuxStatusBound,
                  linuxLocationBound(5)}),
    RowName());

// A helper stamped after its build (orvane-helper-stamp) is the stamped
// application to GeoClue: it reads GeoClue's configuration for that
// identifier and names it as its desktop id, so a world that refuses it
// refuses the stamped helper, in GeoClue's own words, and lets the build's
// helper be.
TEST_F(GeoClue, StampedHelperGoesByTheStampedIdentifier) {
  if (access(ORVANE_PINNED_NODE, X_OK) != 0) {
    GTEST_SKIP() << "no Node.js at " ORVANE_PINNED_NODE
                    " (npm ci --prefix clients/node/test/runtimes)";
  }
  const std::string stampedId = "org.example.Stamped";
  bringUp({"--refuse", stampedId});
  const std::string stamped = world.dir() + "/stamped-helper";
  std::filesystem::copy_file(ORVANE_HELPER_PATH, stamped);
  const HelperResult stamping =
      run({.executable = ORVANE_PINNED_NODE,
           .arguments = {ORVANE_STAMP_COMMAND, "--id", stampedId, stamped},
           .killAfterSeconds = 60});
  ASSERT_EQ(stamping.exitStatus, 0) << stamping.err;

  const std::vector<std::string> environment = {"DBUS_SYSTEM_BUS_ADDRESS=" + address,
                                                "DBUS_SESSION_BUS_ADDRESS="};
  EXPECT_EQ(world.host(stamped, {"status"}, environment).out, statusLine("denied"));
  const HelperResult location = world.host(stamped, {"location", "5"}, environment);
  EXPECT_EQ(location.out, deniedLine);
  EXPECT_EQ(location.diagnostics(),
            (std::vector<std::string>{"status at start: 2",
                                      "error: org.freedesktop.DBus.Error.AccessDenied: '" +
                                          stampedId + "' disallowed by configuration for UID " +
                                          std::to_string(geteuid()),
                                      "status changed: 2"}));
  expectFedFix(runHelper({"location", "5"}), 48.1173, 11.5167);
}

// A bus address that would have libdbus run a program: the helper runs
// nothing, and there is no bus.
TEST(GeoClueAddress, ThatWouldStartAProgramIsNoBus) {
  const std::string marker = writeTemporaryFile("") + ".started";
  const std::vector<std::string> environment = {
      "DBUS_SYSTEM_BUS_ADDRESS=unixexec:path=/usr/bin/touch,argv1=" + marker};
  const HelperResult location = run({.executable = ORVANE_HELPER_PATH,
                                     .arguments = {"location", "5"},
                                     .environment = environment,
                                     .killAfterSeconds = 30});
  EXPECT_EQ(location.out, "{\"error\":\"denied\"}\n");
  EXPECT_EQ(location.diagnostics(),
            std::vector<std::string>{"location services off: no system bus "
                                     "(DBUS_SYSTEM_BUS_ADDRESS names only entries that would "
                                     "start a program)"});
  const HelperResult status = run({.executable = ORVANE_HELPER_PATH,
                                   .arguments = {"status"},
                                   .environment = environment,
                                   .killAfterSeconds = 30});
  EXPECT_EQ(status.out, "{\"location\":\"denied\",\"notifications\":\"granted\"}\n");
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the helper ran the address's program";
}

// The switch is the agent's: GeoClue refuses Start while it is off. Where
// there is no desktop portal to ask, the status report cannot see it, and
// only the run can say why it was refused.
TEST_F(GeoClue, WithoutAPortalTheSwitchShowsOnlyInTheRun) {
  bringUp({"--agent", "switchable", "--switch", "off"});
  EXPECT_EQ(runHelper({"status"}).out, statusLine("granted"));
  const HelperResult result = runHelper({"location", "5"});
  EXPECT_EQ(result.out, deniedLine);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.diagnostics(),
            (std::vector<std::string>{
                "status at start: 4",
                "location services off: the desktop's location switch is off "
                "(org.freedesktop.DBus.Error.AccessDenied: Geolocation disabled for UID " +
                    std::to_string(geteuid()) + ")"}));
  EXPECT_LT(result.seconds, linuxLocationBound(5));
}

// Switched off while a run waits: GeoClue stops the client with no error,
// and only its Active property says so. The run ends with the denied line
// and says why, as it would have, had the switch been off at its start.
TEST_F(GeoClue, SwitchedOffMidRunIsTheDeniedLine) {
  bringUp({"--silent", "--agent", "switchable"});
  constexpr double wait = 10;
  auto running = std::async(std::launch::async, [this] {
    return runHelper({"location", std::to_string(wait)});
  });
  world.awaitInUse(true);
  world.switchLocation(false);
  const HelperResult result = running.get();
  EXPECT_EQ(result.out, deniedLine);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.diagnostics(),
            (std::vector<std::string>{
                "status at start: 4",
                "location services off: the desktop switched location off during the run "
                "(GeoClue stopped the client: Active is false)"}));
  EXPECT_LT(result.seconds, linuxLocationBound(wait));
}

// A location run whose first question has the bus start GeoClue: the agent
// registers only once GeoClue's name appears, and GetClient waits for it
// meanwhile.
struct FirstStart : Named {
  const char* agent;   // world.sh --agent
  const char* source;  // world.sh --source
  const char* out;     // the report line, or "" for the fed fix
  std::vector<std::string> diagnostics;
  double seconds;  // the run ends within this
};

class GeoClueStartedByTheRun : public GeoClue, public ::testing::WithParamInterface<FirstStart> {};

TEST_P(GeoClueStartedByTheRun, WaitsForTheAgentToRegister) {
  const FirstStart& row = GetParam();
  bringUp({"--geoclue", "on-demand", "--agent", row.agent, "--agent-delay",
           std::to_string(agentDelay), "--source", row.source});
  const HelperResult result = runHelper({"location", "5"});
  if (*row.out == '\0') {
    expectFedFix(result, 48.1173, 11.5167);
  } else {
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.exitStatus, 1);
  }
  EXPECT_EQ(result.diagnostics(), row.diagnostics);
  EXPECT_LT(result.seconds, row.seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Agents, GeoClueStartedByTheRun,
    ::testing::Values(
        FirstStart{{"SlowToRegister"},
                   "switchable",
                   "nmea",
                   "",
                   {"status at start: 4"},
                   linuxLocationBound(5)},
        FirstStart{{"None"},
                   "none",
                   "nmea",
                   "{\"error\":\"denied\"}\n",
                   {"location services off: no GeoClue agent serves this user (GetClient had no "
                    "answer within 3 s of GeoClue's start)"},
                   agentRegistrationBudget + questionBudget + lateness},
        // No source ever comes up: the agent's budget from GeoClue's start
        // is what the sources had, and location services are off.
        FirstStart{{"NoSourceComesUp"},
                   "switchable",
                   "offline",
                   "{\"error\":\"denied\"}\n",
                   {"location services off: GeoClue has no source of positions (available "
                    "accuracy none 3 s after GeoClue's start)"},
                   agentRegistrationBudget + questionBudget + lateness}),
    RowName());

// A feeder that never sends: GeoClue runs but never delivers a fix, so the
// requested wait ends the run, and nothing else does.
TEST_F(GeoClue, SilentFeederTimesOutAtTheRequestedWait) {
  bringUp({"--silent"});
  const HelperResult result = runHelper({"location", "2"});
  EXPECT_EQ(result.out, "{\"error\":\"timeout\"}\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.diagnostics(), std::vector<std::string>{"status at start: 4"});
  EXPECT_GE(result.seconds, 2.0);
  EXPECT_LT(result.seconds, readingQuestions + 2.0 + lateness);
}

// A GeoClue that never comes up holds the first question asked before the
// watchdog is armed for its whole budget, and is asked nothing more.
TEST_F(GeoClue, HungGeoClueCostsOneQueryBudgetBeforeTheWait) {
  bringUp({"--geoclue", "hung"});
  const HelperResult result = runHelper({"location", "2"});
  EXPECT_EQ(result.out, "{\"error\":\"timeout\"}\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.diagnostics(), std::vector<std::string>{"status at start: 4"});
  EXPECT_GE(result.seconds, questionBudget + 2.0);
  EXPECT_LT(result.seconds, readingQuestions + 2.0 + lateness);
}

TEST_F(GeoClue, StatusOfAHungGeoClueStillComesWithinTwoQueryBudgets) {
  // Unanswered is not off: the word stays "granted", as the README says.
  bringUp({"--geoclue", "hung"});
  const HelperResult result = runHelper({"status"});
  EXPECT_EQ(result.out, statusLine("granted"));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_LT(result.seconds, 2 * questionBudget + lateness);
}

}  // namespace
}  // namespace orvane::testing
