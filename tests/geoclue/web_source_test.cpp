// orvane-helper end to end against a real GeoClue whose only source is its
// web source, the one desktops get Wi-Fi and IP positions from: world.sh
// `--source web` points it at a loopback geolocation service that answers
// one position and logs every query.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/geoclue/world.h"
#include "tests/helper_process.h"
#include "tests/run_bounds.h"

namespace orvane::testing {
namespace {

HelperResult runHelper(const std::string& busAddress, std::vector<std::string> arguments) {
  return run({.executable = ORVANE_HELPER_PATH,
              .arguments = std::move(arguments),
              .environment = {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress},
              .killAfterSeconds = 30});
}

class GeoClueWebSource : public ::testing::Test {
 protected:
  void SetUp() override { requireWorld(ORVANE_GEOCLUE_WORLD); }

  void bringUp(double latitude, double longitude) {
    ASSERT_EQ(
        world.up({"--source", "web", "--position", degreesText(latitude), degreesText(longitude)}),
        "");
    address = world.systemBus();
  }

  // The lines of a log in the world's folder.
  std::vector<std::string> lines(const std::string& log) const {
    std::ifstream in(world.dir() + "/" + log);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) found.push_back(line);
    return found;
  }
  // The lines of the service's log of queries.
  std::vector<std::string> queries() const { return lines("geolocate.log"); }

  World world{ORVANE_GEOCLUE_WORLD, ORVANE_GEOCLUE_TOOLS};
  std::string address;
};

class GeoClueWebFix : public GeoClueWebSource, public ::testing::WithParamInterface<Position> {};

TEST_P(GeoClueWebFix, ReportsTheServedPosition) {
  const Position& row = GetParam();
  bringUp(row.latitude, row.longitude);
  const HelperResult result = runHelper(address, {"location", "5"});
  EXPECT_EQ(result.out, servedFixLine(row.latitude, row.longitude)) << result.err;
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.diagnostics(), std::vector<std::string>{"status at start: 4"});
  EXPECT_EQ(queries(), std::vector<std::string>{"POST /v1/geolocate"});
}

INSTANTIATE_TEST_SUITE_P(Positions, GeoClueWebFix,
                         ::testing::Values(Position{{"NorthEast"}, 48.1173, 11.5167},
                                           Position{{"SouthWest"}, -22.9068467, -43.1728965}),
                         RowName());

// A run whose own question has the bus start GeoClue, on a desktop whose
// only source is the web source: GeoClue counts the source only once it has
// looked its service's name up, which the world's resolver answers after
// 0.2 s, and its agent registers once GeoClue's name appears. Until then
// GeoClue 2.7 reads its available accuracy as none; 2.6 answers at once.
// Neither is location services off.
struct ColdStart : Named {
  const char* mode;    // the helper's mode word
  double answerDelay;  // how late the geolocation service answers
};

class GeoClueStartedByTheQuestion : public GeoClueWebSource,
                                    public ::testing::WithParamInterface<ColdStart> {};

TEST_P(GeoClueStartedByTheQuestion, IsNoSourceMissing) {
  const ColdStart& row = GetParam();
  ASSERT_EQ(world.up({"--source", "web", "--geoclue", "on-demand", "--agent", "switchable",
                      "--lookup-delay", "0.2", "--answer-delay", std::to_string(row.answerDelay)}),
            "");
  const HelperResult result =
      world.host(ORVANE_HELPER_PATH, {row.mode, "5"},
                 {"DBUS_SYSTEM_BUS_ADDRESS=" + world.systemBus(), "DBUS_SESSION_BUS_ADDRESS="});
  if (std::string(row.mode) == "status") {
    EXPECT_EQ(result.out, "{\"location\":\"granted\",\"notifications\":\"granted\"}\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_EQ(result.out, servedFixLine(48.1173, 11.5167)) << result.err;
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.diagnostics(), std::vector<std::string>{"status at start: 4"});
    EXPECT_EQ(queries(), std::vector<std::string>{"POST /v1/geolocate"});
    // GeoClue looked the service's name up for it.
    const std::vector<std::string> lookups = lines("lookups.log");
    EXPECT_NE(std::find(lookups.begin(), lookups.end(), "A geolocate.orvane.test"), lookups.end());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, GeoClueStartedByTheQuestion,
    ::testing::Values(ColdStart{{"Location"}, "location", 0},
                      ColdStart{{"LocationWithTheAnswerTwoSecondsLate"}, "location", 2},
                      ColdStart{{"Status"}, "status", 0},
                      ColdStart{{"StatusWithTheAnswerTwoSecondsLate"}, "status", 2}),
    RowName());

// GeoClue starts a source for its first client and hands each later client
// the location the source already has, with the timestamp it was taken at;
// the web source takes a new one only when it starts again or the network
// changes. So while another client keeps the source running, a run gets a
// fix as old as that client's, and past the helper's 30 s that is no fix.
TEST_F(GeoClueWebSource, SharedSourceHandsANewRunTheFixItAlreadyHas) {
  bringUp(48.1173, 11.5167);
  constexpr int keptSeconds = 36;
  // GeoClue's demo client, which takes its fix and stays until its time is up.
  const auto started = std::chrono::steady_clock::now();
  std::future<HelperResult> keeper = std::async(std::launch::async, [this] {
    return world.command("demo-client", {"-a", "8", "-t", std::to_string(keptSeconds)});
  });
  // The service's answer is logged before it is sent: once the query shows,
  // the fix it gives is no older than now.
  while (queries().empty() &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(queries(), std::vector<std::string>{"POST /v1/geolocate"});
  const auto queried = std::chrono::steady_clock::now();

  // Time is the subject: the run starts once the shared fix is past 30 s.
  std::this_thread::sleep_until(queried + std::chrono::seconds(31));
  const HelperResult stale = runHelper(address, {"location", "2"});
  EXPECT_EQ(stale.out, "{\"error\":\"timeout\"}\n");
  EXPECT_EQ(stale.exitStatus, 1);
  EXPECT_EQ(stale.diagnostics(), std::vector<std::string>{"status at start: 4"});
  EXPECT_GE(stale.seconds, 2.0);
  EXPECT_LT(stale.seconds, linuxLocationBound(2.0));
  EXPECT_EQ(keeper.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the demo client was gone before the run ended";
  // Neither the service nor the demo client saw anything new meanwhile.
  EXPECT_EQ(queries(), std::vector<std::string>{"POST /v1/geolocate"});

  // With the demo client gone the source starts again for the next run.
  const HelperResult kept = keeper.get();
  EXPECT_EQ(kept.exitStatus, 0) << kept.err;
  std::size_t locations = 0;
  for (std::size_t at = 0; (at = kept.out.find("New location:", at)) != std::string::npos; ++at) {
    ++locations;
  }
  EXPECT_EQ(locations, 1u) << kept.out;
  const HelperResult fresh = runHelper(address, {"location", "5"});
  EXPECT_EQ(fresh.out, servedFixLine(48.1173, 11.5167)) << fresh.err;
  EXPECT_EQ(fresh.exitStatus, 0);
}

}  // namespace
}  // namespace orvane::testing
