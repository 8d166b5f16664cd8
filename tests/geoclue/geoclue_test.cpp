// orvane-helper end to end against a real GeoClue: each case builds a private
// world with world.sh (its own system bus, GeoClue with our configuration,
// the demo agent, an NMEA feeder, a GeoIP trap), runs the helper in it as a
// caller would, and tears the world down.
//
// A machine that cannot build a world (not root, no unshare, GeoClue not
// installed) skips every case with the reason, unless
// ORVANE_GEOCLUE_REQUIRED is set, as in CI, where that fails instead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/geoclue/world.h"
#include "tests/helper_process.h"

namespace orvane::testing {
namespace {

constexpr double lateness = 0.75;  // how late a line may come on a busy machine
constexpr double promptly = 1.0;   // "at once", with room for a loaded machine

HelperResult runHelper(const std::string& busAddress, std::vector<std::string> arguments) {
  return run({.executable = ORVANE_HELPER_PATH,
              .arguments = std::move(arguments),
              .environment = {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress},
              .killAfterSeconds = 30});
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

  World world{ORVANE_GEOCLUE_WORLD, ORVANE_GEOCLUE_TOOLS};
  std::string address;  // the world's system bus
};

class GeoClueFix : public GeoClue, public ::testing::WithParamInterface<Position> {};

TEST_P(GeoClueFix, ReportsTheFedPosition) {
  const Position& row = GetParam();
  bringUp({"--position", std::to_string(row.latitude), std::to_string(row.longitude)});
  const HelperResult result = runHelper(address, {"location", "5"});
  expectFedFix(result, row.latitude, row.longitude);
  EXPECT_EQ(result.diagnostics(), std::vector<std::string>{"status at start: 4"});
}

INSTANTIATE_TEST_SUITE_P(Positions, GeoClueFix,
                         ::testing::Values(Position{{"NorthEast"}, 48.1173, 11.5167},
                                           Position{{"South"}, -33.8688197, 151.2092955},
                                           Position{{"West"}, 40.7127753, -74.0059728},
                                           Position{{"SouthWest"}, -22.9068467, -43.1728965}),
                         RowName());

TEST_F(GeoClue, RefusedAppGetsTheDeniedLine) {
  bringUp({"--refuse", ORVANE_BUNDLE_ID});
  const HelperResult result = runHelper(address, {"location", "5"});
  EXPECT_EQ(result.out, "{\"error\":\"denied\"}\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(
      result.diagnostics(),
      (std::vector<std::string>{
          "status at start: 4",
          "error: org.freedesktop.DBus.Error.AccessDenied: '" + std::string(ORVANE_BUNDLE_ID) +
              "' disallowed by configuration for UID " + std::to_string(getuid()),
          "status changed: 2"}));
  EXPECT_LT(result.seconds, promptly);
}

struct Unavailable : Named {
  std::vector<std::string> options;  // for world.sh; "--no-bus" runs against no bus at all
  const char* cause;                 // how the diagnostic begins to name it
};

class GeoClueUnavailable : public GeoClue, public ::testing::WithParamInterface<Unavailable> {
 protected:
  std::string busAddress() {
    const auto& options = GetParam().options;
    const bool noBus = !options.empty() && options.front() == "--no-bus";
    bringUp(noBus ? std::vector<std::string>{"--geoclue", "none"} : options);
    return noBus ? world.absentBus() : address;
  }
};

TEST_P(GeoClueUnavailable, LocationIsDeniedAtOnce) {
  const std::string bus = busAddress();
  const HelperResult result = runHelper(bus, {"location", "5"});
  EXPECT_EQ(result.out, "{\"error\":\"denied\"}\n");
  EXPECT_EQ(result.exitStatus, 1);
  // One line telling a person that "denied" means no location service here.
  ASSERT_EQ(result.diagnostics().size(), 1u) << result.err;
  EXPECT_TRUE(result.diagnostics()[0].starts_with(std::string("location services off: ") +
                                                  GetParam().cause))
      << result.err;
  EXPECT_LT(result.seconds, promptly);
}

TEST_P(GeoClueUnavailable, StatusSaysDenied) {
  const std::string bus = busAddress();
  const HelperResult result = runHelper(bus, {"status"});
  EXPECT_EQ(result.out, "{\"location\":\"denied\",\"notifications\":\"granted\"}\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_LT(result.seconds, promptly);
}

INSTANTIATE_TEST_SUITE_P(
    Buses, GeoClueUnavailable,
    ::testing::Values(Unavailable{{"NoBusAtAll"}, {"--no-bus"}, "cannot connect to the system bus"},
                      Unavailable{{"BusWithoutGeoClue"},
                                  {"--geoclue", "none"},
                                  "GeoClue is not on the system bus"},
                      Unavailable{{"GeoClueThatCannotStart"},
                                  {"--geoclue", "broken"},
                                  "GeoClue cannot be started"}),
    RowName());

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
            std::vector<std::string>{"location services off: no address of the system bus that "
                                     "names a bus to connect to"});
  const HelperResult status = run({.executable = ORVANE_HELPER_PATH,
                                   .arguments = {"status"},
                                   .environment = environment,
                                   .killAfterSeconds = 30});
  EXPECT_EQ(status.out, "{\"location\":\"denied\",\"notifications\":\"granted\"}\n");
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the helper ran the address's program";
}

// Worlds where GeoClue runs but never delivers a fix: the requested wait
// ends the run, and nothing else does.
struct Silent : Named {
  std::vector<std::string> options;
};

class GeoClueSilent : public GeoClue, public ::testing::WithParamInterface<Silent> {};

TEST_P(GeoClueSilent, TimesOutAtTheRequestedWait) {
  bringUp(GetParam().options);
  const HelperResult result = runHelper(address, {"location", "2"});
  EXPECT_EQ(result.out, "{\"error\":\"timeout\"}\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.diagnostics(), std::vector<std::string>{"status at start: 4"});
  EXPECT_GE(result.seconds, 2.0);
  EXPECT_LT(result.seconds, 2.0 + lateness);
}

INSTANTIATE_TEST_SUITE_P(Worlds, GeoClueSilent,
                         ::testing::Values(Silent{{"SilentFeeder"}, {"--silent"}},
                                           // GeoClue holds GetClient until an agent of the user
                                           // registers, which here never happens.
                                           Silent{{"NoAgent"}, {"--no-agent"}}),
                         RowName());

// A GeoClue that never comes up holds the one question asked before the
// watchdog is armed for its whole budget, and no longer.
constexpr double queryBudget = 1.0;

TEST_F(GeoClue, HungGeoClueCostsOneQueryBudgetBeforeTheWait) {
  bringUp({"--geoclue", "hung"});
  const HelperResult result = runHelper(address, {"location", "2"});
  EXPECT_EQ(result.out, "{\"error\":\"timeout\"}\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.diagnostics(), std::vector<std::string>{"status at start: 4"});
  EXPECT_GE(result.seconds, queryBudget + 2.0);
  EXPECT_LT(result.seconds, queryBudget + 2.0 + lateness);
}

TEST_F(GeoClue, StatusOfAHungGeoClueStillComesWithinTwoQueryBudgets) {
  // Unanswered is not off: the word stays "granted", as the README says.
  bringUp({"--geoclue", "hung"});
  const HelperResult result = runHelper(address, {"status"});
  EXPECT_EQ(result.out, "{\"location\":\"granted\",\"notifications\":\"granted\"}\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_LT(result.seconds, 2 * queryBudget + lateness);
}

TEST_F(GeoClue, StatusSaysGrantedWhereGeoClueRuns) {
  bringUp({});
  const HelperResult result = runHelper(address, {"status"});
  EXPECT_EQ(result.out, "{\"location\":\"granted\",\"notifications\":\"granted\"}\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_LT(result.seconds, promptly);
}

TEST_F(GeoClue, StatusCannotSeeARefusalByConfiguration) {
  // GeoClue refuses only at Start, which the status report never calls: the
  // word stays "granted", as the README says.
  bringUp({"--refuse", ORVANE_BUNDLE_ID});
  const HelperResult result = runHelper(address, {"status"});
  EXPECT_EQ(result.out, "{\"location\":\"granted\",\"notifications\":\"granted\"}\n");
  EXPECT_EQ(result.exitStatus, 0);
}

}  // namespace
}  // namespace orvane::testing
