// orvane-helper end to end through xdg-desktop-portal: each case builds a
// portal world (world.sh: GeoClue on a private system bus, a private session
// bus with the real permission store and portal, a scripted dialog backend,
// xdg-dbus-proxy with Flatpak's filter) and runs the helper in it as a
// Flatpak application, as a sandboxed caller would.
//
// A machine that cannot build a world skips every case with the reason,
// unless ORVANE_GEOCLUE_REQUIRED is set, as in CI, where that fails instead.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <string>
#include <tuple>
#include <vector>

#include "tests/geoclue/world.h"
#include "tests/helper_process.h"
#include "tests/portal/portal_world.h"
#include "tests/run_bounds.h"

namespace orvane::testing {
namespace {

// The questions a location run asks the portal before its watchdog: the
// store's entry and the Location interface, each within a budget.
constexpr double locationQuestions = 2 * questionBudget;

const std::string deniedLine = "{\"error\":\"denied\"}\n";
const std::string timeoutLine = "{\"error\":\"timeout\"}\n";
const std::string servicesOff = "location services off: ";
const std::string switchIsOff = servicesOff + "the desktop's location switch is off (";
const std::string switchedOffDuringTheRun =
    servicesOff + "the desktop switched location off during the run (";
const std::string portalNotAllowed =
    "org.freedesktop.portal.Error.NotAllowed: Location services disabled";

std::string statusLine(const std::string& location, const std::string& notifications = "granted") {
  return "{\"location\":\"" + location + "\",\"notifications\":\"" + notifications + "\"}\n";
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The diagnostics that begin with `prefix`.
std::vector<std::string> diagnosticsStartingWith(const HelperResult& result,
                                                 const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& message : result.diagnostics()) {
    if (startsWith(message, prefix)) found.push_back(message);
  }
  return found;
}

class Portal : public ::testing::Test {
 protected:
  void SetUp() override { requireWorld(PortalWorld::script()); }

  void bringUp(const std::vector<std::string>& options) {
    const std::string problem = world.up(options);
    ASSERT_EQ(problem, "");
  }

  HelperResult runHelper(std::vector<std::string> arguments) const {
    return world.runAsApp(ORVANE_HELPER_PATH, std::move(arguments));
  }

  std::string locationEntry() const {
    return world.permission("location", "location", world.appId());
  }

  PortalWorld world;
};

class PortalFix : public Portal, public ::testing::WithParamInterface<Position> {};

TEST_P(PortalFix, ReportsTheFedPositionOnceTheDialogGrants) {
  const Position& row = GetParam();
  bringUp({"--position", std::to_string(row.latitude), std::to_string(row.longitude)});
  const HelperResult result = runHelper({"location", "5"});
  expectFedFix(result, row.latitude, row.longitude);
  // The store cannot be read from the sandbox: the requested wait applies.
  ASSERT_FALSE(result.diagnostics().empty()) << result.err;
  EXPECT_EQ(result.diagnostics().front(), "status at start: 4");
  EXPECT_EQ(diagnosticsStartingWith(result, "error: "), std::vector<std::string>{});
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{"dialog " + world.appId() + " grant"});
  EXPECT_TRUE(startsWith(locationEntry(), "EXACT ")) << locationEntry();
}

INSTANTIATE_TEST_SUITE_P(Positions, PortalFix,
                         ::testing::Values(Position{{"NorthEast"}, 48.1173, 11.5167},
                                           Position{{"SouthWest"}, -22.9068467, -43.1728965}),
                         RowName());

struct Refusal : Named {
  std::string answer;
};

class PortalRefusal : public Portal, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PortalRefusal, IsTheDeniedLineAndIsKept) {
  bringUp({"--answer", GetParam().answer});
  const HelperResult result = runHelper({"location", "5"});
  EXPECT_EQ(result.out, deniedLine);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(result.diagnosesInOrder({"status at start: 4", "status changed: 2"})) << result.err;
  EXPECT_EQ(diagnosticsStartingWith(result, servicesOff), std::vector<std::string>{});
  EXPECT_LT(result.seconds, linuxLocationBound(5));
  EXPECT_EQ(world.dialogs(),
            std::vector<std::string>{"dialog " + world.appId() + " " + GetParam().answer});
  EXPECT_EQ(locationEntry(), "NONE 0");
}

INSTANTIATE_TEST_SUITE_P(Answers, PortalRefusal,
                         ::testing::Values(Refusal{{"DialogDenies"}, "deny"},
                                           Refusal{{"DialogCancels"}, "cancel"}),
                         RowName());

TEST_F(Portal, ASecondRunIsNotAskedAgain) {
  bringUp({});
  expectFedFix(runHelper({"location", "5"}), 48.1173, 11.5167);
  world.answer("deny");  // would show, were the user asked again
  const HelperResult second = runHelper({"location", "5"});
  expectFedFix(second, 48.1173, 11.5167);
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{"dialog " + world.appId() + " grant"});
}

TEST_F(Portal, ARefusalIsKeptForTheNextRun) {
  bringUp({"--answer", "deny"});
  EXPECT_EQ(runHelper({"location", "5"}).out, deniedLine);
  world.answer("grant");  // would show, were the user asked again
  const HelperResult second = runHelper({"location", "5"});
  EXPECT_EQ(second.out, deniedLine);
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_LT(second.seconds, linuxLocationBound(5));
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{"dialog " + world.appId() + " deny"});
}

TEST_F(Portal, ADialogLeftOpenEndsInTheTimeoutLineAtTheWait) {
  bringUp({"--answer", "never"});
  const HelperResult result = runHelper({"location", "2"});
  EXPECT_EQ(result.out, timeoutLine);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.diagnostics(), std::vector<std::string>{"status at start: 4"});
  EXPECT_GE(result.seconds, 2.0);
  EXPECT_LT(result.seconds, locationQuestions + 2.0 + lateness);
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{"dialog " + world.appId() + " never"});
}

// Worlds where location services count as off for a sandboxed application.
struct Off : Named {
  std::vector<std::string> options;
};

class PortalOff : public Portal, public ::testing::WithParamInterface<Off> {};

TEST_P(PortalOff, LocationIsDeniedAtOnceSayingWhy) {
  bringUp(GetParam().options);
  const HelperResult result = runHelper({"location", "5"});
  EXPECT_EQ(result.out, deniedLine);
  EXPECT_EQ(result.exitStatus, 1);
  ASSERT_EQ(result.diagnostics().size(), 1u) << result.err;
  EXPECT_TRUE(startsWith(result.diagnostics().front(), servicesOff)) << result.err;
  EXPECT_LT(result.seconds, linuxLocationBound(5));
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, PortalOff,
    ::testing::Values(Off{{"NoPortal"}, {"--portal", "none"}},
                      // The portal exports Location only when a backend has Access.
                      Off{{"NoBackendWithAccess"}, {"--portal", "no-access"}}),
    RowName());

// The desktop's switch (the Lockdown's disable-location) shows at the run's
// own CreateSession, which asks nobody: the denied line, without a dialog or
// a session started, and one diagnostic that names the switch.
TEST_F(Portal, LockdownIsTheDeniedLine) {
  bringUp({"--lockdown"});
  const HelperResult result = runHelper({"location", "5"});
  EXPECT_EQ(result.out, deniedLine);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_LT(result.seconds, linuxLocationBound(5));
  EXPECT_EQ(result.diagnostics(),
            (std::vector<std::string>{"status at start: 4", switchIsOff + portalNotAllowed + ")"}));
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{});
  EXPECT_EQ(world.locationCalls(),
            std::vector<std::string>{"call org.freedesktop.portal.Location.CreateSession"});
}

// The Lockdown turned on between the session's CreateSession and its
// Start: Start is refused with NotAllowed, and the run ends with the denied
// line, saying why.
TEST_F(Portal, LockdownBetweenSessionAndStartIsTheDeniedLine) {
  bringUp({"--lock-after-first-session"});
  const HelperResult result = runHelper({"location", "5"});
  EXPECT_EQ(result.out, deniedLine);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_LT(result.seconds, linuxLocationBound(5));
  EXPECT_EQ(result.diagnostics(),
            (std::vector<std::string>{"status at start: 4",
                                      switchedOffDuringTheRun + portalNotAllowed + ")"}));
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{});
  const std::vector<std::string> calls = world.locationCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "call org.freedesktop.portal.Location.Start"),
            calls.end());
}

// Switched off while the session runs: the portal says nothing and the
// session goes silent, since GeoClue stops the portal's client. After a
// silence the run asks with a session of its own, which asks nobody, finds
// the switch off, and ends with the denied line, saying why.
TEST_F(Portal, SwitchedOffMidRunIsTheDeniedLine) {
  bringUp({"--switch", "on", "--silent"});
  constexpr double wait = 15;
  auto running = std::async(std::launch::async, [this] {
    return runHelper({"location", std::to_string(wait)});
  });
  world.awaitInUse(true);
  world.switchLocation(false);
  const HelperResult result = running.get();
  EXPECT_EQ(result.out, deniedLine);
  EXPECT_EQ(result.exitStatus, 1);
  ASSERT_FALSE(result.diagnostics().empty()) << result.err;
  EXPECT_EQ(result.diagnostics().front(), "status at start: 4");
  EXPECT_EQ(result.diagnostics().back(),
            switchedOffDuringTheRun +
                "no update for 3 s, and a new session is refused: " + portalNotAllowed + ")");
  EXPECT_EQ(diagnosticsStartingWith(result, "error: "), std::vector<std::string>{});
  EXPECT_LT(result.seconds, linuxLocationBound(wait));
}

// Worlds where the portal starts the session and then fails (Response 2) or
// never delivers: not a refusal, so the timeout line. After Response 2 the
// portal has closed the session, and the run ends at once; a session that
// merely stays silent is waited for until the wait.
struct Failure : Named {
  std::vector<std::string> options;
  bool responseTwo;  // the portal answers Response 2, and the run says so
};

const std::string responseTwo =
    "error: the desktop portal closed the location session (response 2) without starting it: no "
    "position can arrive in this run. GeoClue is missing behind the portal or refuses it (by its "
    "configuration, for the desktop's switch, or because its agent restarted since the portal's "
    "first session, until the portal or GeoClue restarts), or the dialog failed (before portal "
    "1.21 also one left open for 25 s)";

class PortalFailure : public Portal, public ::testing::WithParamInterface<Failure> {};

TEST_P(PortalFailure, IsTheTimeoutLine) {
  bringUp(GetParam().options);
  // Long where the run ends at once, so that a run that waited it out would
  // show; short where the run waits it out.
  const double wait = GetParam().responseTwo ? 20 : 2;
  const HelperResult result = runHelper({"location", std::to_string(wait)});
  EXPECT_EQ(result.out, timeoutLine);
  EXPECT_EQ(result.exitStatus, 1);
  ASSERT_FALSE(result.diagnostics().empty());
  EXPECT_EQ(result.diagnostics().front(), "status at start: 4");
  EXPECT_EQ(diagnosticsStartingWith(result, "error: "), GetParam().responseTwo
                                                            ? std::vector<std::string>{responseTwo}
                                                            : std::vector<std::string>{})
      << result.err;
  EXPECT_EQ(diagnosticsStartingWith(result, servicesOff), std::vector<std::string>{});
  if (GetParam().responseTwo) {
    // At once: waiting out the wait would have taken all of it.
    EXPECT_LT(result.seconds, wait);
  } else {
    EXPECT_GE(result.seconds, wait);
    EXPECT_LT(result.seconds, locationQuestions + wait + lateness);
  }
}

// GeoClue's agent restarts while the portal runs, as GNOME Shell does when
// it restarts: the portal keeps the GeoClue client it made for its first
// session, and that client keeps the agent it was made with, whose level it
// now reads as none, so GeoClue refuses every later Start "Geolocation
// disabled". Every sandboxed run gets Response 2 from then on, at once,
// while a run outside the sandbox, with a client of its own, gets its fix.
TEST_F(Portal, AfterGeoClueAgentRestartsEverySandboxedRunIsResponseTwo) {
  bringUp({"--switch", "on"});
  expectFedFix(runHelper({"location", "5"}), 48.1173, 11.5167);
  const HelperResult restarted = world.command("restart-agent");
  ASSERT_EQ(restarted.exitStatus, 0) << restarted.err;
  for (int run = 0; run < 2; ++run) {
    const HelperResult result = runHelper({"location", "5"});
    EXPECT_EQ(result.out, timeoutLine);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.diagnostics(), (std::vector<std::string>{"status at start: 4", responseTwo}));
    // At once: waiting out the wait would have taken all of it.
    EXPECT_LT(result.seconds, 5);
  }
  expectFedFix(world.runOnHost(ORVANE_HELPER_PATH, {"location", "5"}), 48.1173, 11.5167);
}

// An application inside the sandbox that asks for the position from three
// places at once, through the Node.js client: the portal would give all
// three sessions its one GeoClue client and stop it for all as the first
// ends, so the client runs one location run, and the calls made meanwhile
// take its position.
TEST_F(Portal, ClientInTheSandboxRunsOneLocationRunAtATime) {
  if (access(ORVANE_PINNED_NODE, X_OK) != 0) {
    if (std::getenv("ORVANE_GEOCLUE_REQUIRED") != nullptr) {
      FAIL() << "no pinned Node.js for the client (.ci/geoclue-e2e install)";
    }
    GTEST_SKIP() << "no pinned Node.js for the client (.ci/geoclue-e2e install)";
  }
  bringUp({});
  const HelperResult calls = world.runAsApp(
      ORVANE_PINNED_NODE,
      {ORVANE_NODE_SCRIPT, "run", ORVANE_NODE_CLIENT, ORVANE_HELPER_PATH, "5", "3", "0", "0"},
      {ORVANE_NODE_CLIENT, ORVANE_NODE_SCRIPT, ORVANE_HELPER_PATH});
  ASSERT_EQ(calls.exitStatus, 0) << calls.out << calls.err;
  std::size_t fixes = 0;
  for (std::size_t at = 0; (at = calls.out.find(R"("outcome":"fix")", at)) != std::string::npos;
       ++at) {
    ++fixes;
  }
  EXPECT_EQ(fixes, 3u) << calls.out;
  const std::vector<std::string> starts = world.locationCalls();
  EXPECT_EQ(std::count(starts.begin(), starts.end(), "call org.freedesktop.portal.Location.Start"),
            1)
      << calls.out;
}

INSTANTIATE_TEST_SUITE_P(Worlds, PortalFailure,
                         ::testing::Values(Failure{{"GeoClueMissing"}, {"--geoclue", "none"}, true},
                                           Failure{{"DialogFails"}, {"--answer", "error"}, true},
                                           Failure{{"SilentFeeder"}, {"--silent"}, false}),
                         RowName());

// With the sandbox's hole in the store, the run's initial status comes from
// the application's entry. (A grant below exact is left out: GeoClue's NMEA
// source serves only exact requests, so this world has no fix for it.)
struct Readable : Named {
  std::vector<std::string> entry;  // seeded before the run; none when empty
  std::string line;                // "" for a fix
  bool asked;                      // whether the dialog is shown
};

class PortalReadableStore : public Portal, public ::testing::WithParamInterface<Readable> {};

TEST_P(PortalReadableStore, LocationRunStartsFromTheEntry) {
  const Readable& row = GetParam();
  bringUp({"--store-access"});
  if (!row.entry.empty()) {
    ASSERT_EQ(world.setPermission("location", "location", world.appId(), row.entry), "");
  }
  const HelperResult result = runHelper({"location", "5"});
  if (row.line.empty()) {
    expectFedFix(result, 48.1173, 11.5167);
  } else {
    EXPECT_EQ(result.out, row.line);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_LT(result.seconds, linuxLocationBound(5));
  }
  ASSERT_FALSE(result.diagnostics().empty());
  const std::string start = result.diagnostics().front();
  if (row.entry.empty()) {
    EXPECT_EQ(start, "status at start: 0");  // the desktop asks: the 90 s wait
  } else if (row.entry.front() == "NONE") {
    EXPECT_TRUE(start == "status at start: 1" || start == "status at start: 2") << start;
  } else {
    EXPECT_TRUE(start == "status at start: 3" || start == "status at start: 4") << start;
  }
  EXPECT_EQ(world.dialogs().size(), row.asked ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Entries, PortalReadableStore,
                         ::testing::Values(Readable{{"NoEntry"}, {}, "", true},
                                           Readable{{"Exact"}, {"EXACT", "0"}, "", false},
                                           Readable{{"Refused"}, {"NONE", "0"}, deniedLine, false}),
                         RowName());

// The status report of a sandboxed application, for each state of the
// store, with and without the sandbox's hole to read it.
struct Access : Named {
  std::vector<std::string> options;
  bool readable;
};

struct LocationEntry : Named {
  std::vector<std::string> otherApp;  // an entry of another application, making the table
  std::vector<std::string> entry;     // the application's own
  const char* word;                   // the word where the store is readable
};

struct NotificationEntry : Named {
  std::vector<std::string> entry;
  const char* word;  // the word where the store is readable
};

using StatusCase = std::tuple<Access, LocationEntry, NotificationEntry>;

class PortalStatus : public Portal, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(PortalStatus, FollowsTheStoreWhereItCanBeRead) {
  const auto& [access, location, notifications] = GetParam();
  bringUp(access.options);
  if (!location.otherApp.empty()) {
    ASSERT_EQ(world.setPermission("location", "location", "org.example.Other", location.otherApp),
              "");
  }
  if (!location.entry.empty()) {
    ASSERT_EQ(world.setPermission("location", "location", world.appId(), location.entry), "");
  }
  if (!notifications.entry.empty()) {
    ASSERT_EQ(
        world.setPermission("notifications", "notification", world.appId(), notifications.entry),
        "");
  }
  const HelperResult result = runHelper({"status"});
  const std::string locationWord = access.readable ? location.word : "not-determined";
  const std::string notificationWord = access.readable ? notifications.word : "granted";
  EXPECT_EQ(result.out, "{\"location\":\"" + locationWord + "\",\"notifications\":\"" +
                            notificationWord + "\"}\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_LT(result.seconds, linuxStatusBound);
  // Status never asks and never starts a location session: each reading of
  // the word makes one to ask about the switch, and closes it again.
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{});
  const std::string create = "call org.freedesktop.portal.Location.CreateSession";
  EXPECT_EQ(world.locationCalls(), (std::vector<std::string>{create, create}));
  const std::vector<std::string> records = world.records();
  EXPECT_EQ(std::count(records.begin(), records.end(), "call org.freedesktop.portal.Session.Close"),
            2);
}

INSTANTIATE_TEST_SUITE_P(
    Store, PortalStatus,
    ::testing::Combine(
        ::testing::Values(Access{{"Readable"}, {"--store-access"}, true},
                          Access{{"Hidden"}, {}, false}),
        ::testing::Values(LocationEntry{{"NoTable"}, {}, {}, "not-determined"},
                          LocationEntry{{"NoEntry"}, {"NONE", "0"}, {}, "not-determined"},
                          LocationEntry{{"Exact"}, {}, {"EXACT", "0"}, "granted"},
                          LocationEntry{{"City"}, {}, {"CITY", "0"}, "granted"},
                          LocationEntry{{"None"}, {}, {"NONE", "0"}, "denied"}),
        ::testing::Values(NotificationEntry{{"NoNotificationEntry"}, {}, "granted"},
                          NotificationEntry{{"NotificationsYes"}, {"yes"}, "granted"},
                          NotificationEntry{{"NotificationsNo"}, {"no"}, "denied"})),
    [](const ::testing::TestParamInfo<StatusCase>& info) {
      return std::string(std::get<0>(info.param).name) + "Location" + std::get<1>(info.param).name +
             std::get<2>(info.param).name;
    });

// The status word of a sandboxed application, then its next location run,
// for each state of the store, with and without the sandbox's hole to read
// it, and with the desktop's switch on and off.
enum class Outcome {
  fix,      // the fed position
  refused,  // the denied line after the user's kept refusal
  off,      // the denied line, naming the switch
};

struct SandboxAgreement : Named {
  std::vector<std::string> options;
  std::vector<std::string> entry;  // the application's location entry, seeded; none when empty
  const char* word;
  Outcome outcome;
  bool asked;  // whether the run puts the dialog up
};

class PortalAgreement : public Portal, public ::testing::WithParamInterface<SandboxAgreement> {};

TEST_P(PortalAgreement, StatusSaysWhatTheNextRunDoes) {
  const SandboxAgreement& row = GetParam();
  bringUp(row.options);
  if (!row.entry.empty()) {
    ASSERT_EQ(world.setPermission("location", "location", world.appId(), row.entry), "");
  }
  const HelperResult status = runHelper({"status"});
  EXPECT_EQ(status.out, statusLine(row.word));
  EXPECT_EQ(status.exitStatus, 0);
  EXPECT_EQ(status.err, "");

  const HelperResult result = runHelper({"location", "5"});
  switch (row.outcome) {
    case Outcome::fix:
      expectFedFix(result, 48.1173, 11.5167);
      break;
    case Outcome::refused:
      EXPECT_EQ(result.out, deniedLine);
      EXPECT_TRUE(result.diagnosesInOrder({"status changed: 2"})) << result.err;
      break;
    case Outcome::off:
      EXPECT_EQ(result.out, deniedLine);
      ASSERT_FALSE(result.diagnostics().empty());
      EXPECT_EQ(result.diagnostics().back(), switchIsOff + portalNotAllowed + ")");
      break;
  }
  EXPECT_EQ(diagnosticsStartingWith(result, servicesOff).size(),
            row.outcome == Outcome::off ? 1u : 0u)
      << result.err;
  EXPECT_EQ(world.dialogs().size(), row.asked ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    States, PortalAgreement,
    ::testing::Values(
        SandboxAgreement{{"HiddenStore"}, {}, {}, "not-determined", Outcome::fix, true},
        SandboxAgreement{
            {"HiddenStoreWithAGrant"}, {}, {"EXACT", "0"}, "not-determined", Outcome::fix, false},
        SandboxAgreement{
            {"HiddenStoreSwitchOff"}, {"--switch", "off"}, {}, "denied", Outcome::off, false},
        SandboxAgreement{{"HiddenStoreWithAGrantSwitchOff"},
                         {"--switch", "off"},
                         {"EXACT", "0"},
                         "denied",
                         Outcome::off,
                         false},
        SandboxAgreement{
            {"ReadableNoEntry"}, {"--store-access"}, {}, "not-determined", Outcome::fix, true},
        SandboxAgreement{
            {"ReadableGrant"}, {"--store-access"}, {"EXACT", "0"}, "granted", Outcome::fix, false},
        SandboxAgreement{{"ReadableRefusal"},
                         {"--store-access"},
                         {"NONE", "0"},
                         "denied",
                         Outcome::refused,
                         false},
        // Entries written by hand, which the portal reads by its own rule:
        // fewer than two strings is no entry, and a level it does not know
        // refuses.
        SandboxAgreement{{"ReadableGrantWithoutTime"},
                         {"--store-access"},
                         {"EXACT"},
                         "not-determined",
                         Outcome::fix,
                         true},
        SandboxAgreement{{"ReadableRefusalWithoutTime"},
                         {"--store-access"},
                         {"NONE"},
                         "not-determined",
                         Outcome::fix,
                         true},
        SandboxAgreement{{"ReadableUnknownLevel"},
                         {"--store-access"},
                         {"FOO", "0"},
                         "denied",
                         Outcome::refused,
                         false},
        SandboxAgreement{{"ReadableGrantSwitchOff"},
                         {"--store-access", "--switch", "off"},
                         {"EXACT", "0"},
                         "denied",
                         Outcome::off,
                         false},
        SandboxAgreement{{"ReadableNoEntrySwitchOff"},
                         {"--store-access", "--switch", "off"},
                         {},
                         "denied",
                         Outcome::off,
                         false}),
    RowName());

// Outside a sandbox, with a portal on the session bus: on GNOME the status
// report asks it about the switch, which GeoClue's agent and the Lockdown
// follow together there; the run asks GeoClue alone, which refuses Start
// while the switch is off.
struct HostAgreement : Named {
  std::vector<std::string> options;
  const char* desktop;  // XDG_CURRENT_DESKTOP
  const char* word;
  std::vector<std::string> diagnostics;  // of the run; a fix where none but the first
  std::size_t statusSessions;            // the sessions the status report made to ask
};

class PortalHostAgreement : public Portal, public ::testing::WithParamInterface<HostAgreement> {};

TEST_P(PortalHostAgreement, StatusSaysWhatTheNextRunDoes) {
  const HostAgreement& row = GetParam();
  bringUp(row.options);
  const HelperResult status = world.runOnHost(ORVANE_HELPER_PATH, {"status"}, row.desktop);
  EXPECT_EQ(status.out, statusLine(row.word));
  EXPECT_EQ(status.exitStatus, 0);
  EXPECT_EQ(status.err, "");
  EXPECT_LT(status.seconds, linuxStatusBound);
  EXPECT_EQ(world.locationCalls().size(), row.statusSessions);

  const HelperResult result = world.runOnHost(ORVANE_HELPER_PATH, {"location", "5"}, row.desktop);
  if (std::string(row.word) == "granted") {
    expectFedFix(result, 48.1173, 11.5167);
  } else {
    EXPECT_EQ(result.out, deniedLine);
    EXPECT_EQ(result.exitStatus, 1);
  }
  EXPECT_EQ(result.diagnostics(), row.diagnostics);
  EXPECT_LT(result.seconds, linuxLocationBound(5));
  // The run asks the portal nothing, and GeoClue asks nobody.
  EXPECT_EQ(world.locationCalls().size(), row.statusSessions);
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{});
  EXPECT_EQ(world.agentRecords(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Switches, PortalHostAgreement,
    ::testing::Values(
        HostAgreement{
            {"SwitchOn"}, {"--switch", "on"}, "GNOME", "granted", {"status at start: 4"}, 2},
        HostAgreement{{"SwitchOff"},
                      {"--switch", "off"},
                      "GNOME",
                      "denied",
                      {"status at start: 4",
                       "location services off: the desktop's location switch is off "
                       "(org.freedesktop.DBus.Error.AccessDenied: Geolocation disabled for UID " +
                           std::to_string(geteuid()) + ")"},
                      2},
        // -gtk's Lockdown follows GNOME's key wherever the portal falls back
        // to it, while another desktop's agent serves GeoClue: not asked.
        HostAgreement{{"LockdownOnAnotherDesktop"},
                      {"--lockdown"},
                      "XFCE",
                      "granted",
                      {"status at start: 4"},
                      0}),
    RowName());

// Outside a sandbox the portal is passed by: GeoClue directly, as the
// GeoClue suite tests it, whatever the portal or its store would say.
TEST_F(Portal, UnsandboxedLocationGoesToGeoClueDirectly) {
  bringUp({"--answer", "deny"});
  const HelperResult result = world.runOnHost(ORVANE_HELPER_PATH, {"location", "5"});
  expectFedFix(result, 48.1173, 11.5167);
  EXPECT_EQ(result.diagnostics(), std::vector<std::string>{"status at start: 4"});
  EXPECT_EQ(world.locationCalls(), std::vector<std::string>{});
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{});
}

TEST_F(Portal, UnsandboxedStatusIgnoresTheStore) {
  bringUp({});
  for (const std::string app : {"", ORVANE_BUNDLE_ID}) {
    ASSERT_EQ(world.setPermission("location", "location", app, {"NONE", "0"}), "");
    ASSERT_EQ(world.setPermission("notifications", "notification", app, {"no"}), "");
  }
  const HelperResult result = world.runOnHost(ORVANE_HELPER_PATH, {"status"});
  EXPECT_EQ(result.out, "{\"location\":\"granted\",\"notifications\":\"granted\"}\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace orvane::testing
