// The portal world itself, proved with a client of its own (portal_tool.py)
// run as a Flatpak application behind the proxy: the Location portal's
// sequence, the dialog's answers, what the permission store keeps and who
// may read it, and the ways a portal can be missing. These are the facts the
// helper's portal path stands on; when they fail, the world or the machine
// has changed, not the helper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "tests/geoclue/world.h"
#include "tests/helper_process.h"
#include "tests/portal/portal_world.h"

namespace orvane::testing {
namespace {

constexpr double fedLatitude = 48.1173;  // the feeder's default position
constexpr double fedLongitude = 11.5167;
constexpr double freshness = 30;  // seconds a fix may be old

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    all.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return all;
}

// The first word of each event line, with the Response's code: what a
// sequence looks like without its paths and numbers. The portal promises no
// order between Response and the first LocationUpdated (Response nearly
// always comes first, but not under load), so the shape puts them in one.
std::vector<std::string> shape(const std::vector<std::string>& events) {
  std::vector<std::string> shapes;
  for (const std::string& event : events) {
    const std::string word = event.substr(0, event.find(' '));
    shapes.push_back(word == "response" || word == "error" ? event : word);
  }
  const auto location = std::find(shapes.begin(), shapes.end(), "location");
  if (location != shapes.end() && std::next(location) != shapes.end() &&
      *std::next(location) == "response 0") {
    std::iter_swap(location, std::next(location));
  }
  return shapes;
}

class PortalWorldTest : public ::testing::Test {
 protected:
  void SetUp() override { requireWorld(PortalWorld::script()); }

  void bringUp(const std::vector<std::string>& options) {
    const std::string problem = world.up(options);
    ASSERT_EQ(problem, "");
  }

  // The client's location sequence as the application; its event lines.
  std::vector<std::string> locate(const std::string& wait = "5") {
    const HelperResult result = world.client({"location", wait});
    EXPECT_EQ(result.err, "");
    return lines(result.out);
  }

  PortalWorld world;
};

// The position event carries the fed position and GeoClue's own, fresh time
// stamp.
void expectFedPosition(const std::string& event) {
  double latitude = 0;
  double longitude = 0;
  double accuracy = -1;
  long long seconds = 0;
  ASSERT_EQ(std::sscanf(event.c_str(), "location %lf %lf %lf %lld", &latitude, &longitude,
                        &accuracy, &seconds),
            4)
      << event;
  EXPECT_NEAR(latitude, fedLatitude, fedPrecision);
  EXPECT_NEAR(longitude, fedLongitude, fedPrecision);
  EXPECT_GE(accuracy, 0);
  EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(std::time(nullptr)), freshness);
}

struct Sequence : Named {
  std::vector<std::string> options;  // for world.sh
  std::string wait;                  // seconds the client waits
  std::vector<std::string> events;   // the shape of what the client sees
  std::vector<std::string> dialogs;  // what the backend was asked, with its answer
  std::string stored;                // the application's location entry afterwards
};

class PortalSequence : public PortalWorldTest, public ::testing::WithParamInterface<Sequence> {};

TEST_P(PortalSequence, GoesAsObserved) {
  const Sequence& row = GetParam();
  bringUp(row.options);
  const std::vector<std::string> events = locate(row.wait);
  ASSERT_FALSE(events.empty());
  // The sender element is the unique name without its colon, dots as
  // underscores, and the handles the portal gives are the ones foretold.
  const std::string sender = events[0].substr(events[0].find(' ') + 1);
  EXPECT_EQ(events[0].rfind("sender 1_", 0), 0u) << events[0];
  for (const std::string& event : events) {
    if (event.rfind("session ", 0) == 0) {
      EXPECT_EQ(event.rfind("session /org/freedesktop/portal/desktop/session/" + sender + "/", 0),
                0u)
          << event;
    }
    if (event.rfind("request ", 0) == 0) {
      EXPECT_EQ(event.rfind("request /org/freedesktop/portal/desktop/request/" + sender + "/", 0),
                0u)
          << event;
    }
    if (event.rfind("location ", 0) == 0) expectFedPosition(event);
  }
  std::vector<std::string> expected{"sender"};
  expected.insert(expected.end(), row.events.begin(), row.events.end());
  EXPECT_EQ(shape(events), expected);
  std::vector<std::string> dialogs;
  for (const std::string& answer : row.dialogs)
    dialogs.push_back("dialog " + world.appId() + " " + answer);
  EXPECT_EQ(world.dialogs(), dialogs);
  EXPECT_EQ(world.permission("location", "location", world.appId()).rfind(row.stored, 0), 0u)
      << world.permission("location", "location", world.appId());
}

const std::string notFound = "error org.freedesktop.portal.Error.NotFound";

INSTANTIATE_TEST_SUITE_P(
    Worlds, PortalSequence,
    ::testing::Values(Sequence{{"Fix"},
                               {},
                               "5",
                               {"session", "request", "response 0", "location"},
                               {"grant"},
                               "EXACT "},
                      // Denied and cancelled alike are a refusal, and kept as one.
                      Sequence{{"DialogDenies"},
                               {"--answer", "deny"},
                               "5",
                               {"session", "request", "response 1"},
                               {"deny"},
                               "NONE 0"},
                      Sequence{{"DialogCancels"},
                               {"--answer", "cancel"},
                               "5",
                               {"session", "request", "response 1"},
                               {"cancel"},
                               "NONE 0"},
                      // A dialog that fails is no answer: nothing is kept.
                      Sequence{{"DialogFails"},
                               {"--answer", "error"},
                               "5",
                               {"session", "request", "response 2"},
                               {"error"},
                               notFound},
                      // Unanswered, the portal waits 25 s before Response 2; a short
                      // wait sees nothing at all.
                      Sequence{{"DialogNeverAnswered"},
                               {"--answer", "never"},
                               "1",
                               {"session", "request", "wait"},
                               {"never"},
                               notFound},
                      // The user's grant is kept even when GeoClue then fails.
                      Sequence{{"NoGeoClue"},
                               {"--geoclue", "none"},
                               "5",
                               {"session", "request", "response 2"},
                               {"grant"},
                               "EXACT "},
                      Sequence{{"SilentFeeder"},
                               {"--silent"},
                               "1",
                               {"session", "request", "response 0", "wait"},
                               {"grant"},
                               "EXACT "},
                      Sequence{{"Lockdown"},
                               {"--lockdown"},
                               "5",
                               {"error org.freedesktop.portal.Error.NotAllowed"},
                               {},
                               notFound},
                      Sequence{{"NoAccessBackend"},
                               {"--portal", "no-access"},
                               "5",
                               {"error org.freedesktop.DBus.Error.UnknownMethod"},
                               {},
                               notFound},
                      Sequence{{"NoPortal"},
                               {"--portal", "none"},
                               "5",
                               {"error org.freedesktop.DBus.Error.ServiceUnknown"},
                               {},
                               notFound}),
    RowName());

TEST_F(PortalWorldTest, AGrantIsKeptAndNotAskedAgain) {
  bringUp({});
  EXPECT_EQ(shape(locate()),
            (std::vector<std::string>{"sender", "session", "request", "response 0", "location"}));
  world.answer("deny");
  EXPECT_EQ(shape(locate()),
            (std::vector<std::string>{"sender", "session", "request", "response 0", "location"}));
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{"dialog " + world.appId() + " grant"});
}

TEST_F(PortalWorldTest, ARefusalIsKeptAndNotAskedAgain) {
  bringUp({"--answer", "deny"});
  EXPECT_EQ(shape(locate()),
            (std::vector<std::string>{"sender", "session", "request", "response 1"}));
  world.answer("grant");
  EXPECT_EQ(shape(locate()),
            (std::vector<std::string>{"sender", "session", "request", "response 1"}));
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{"dialog " + world.appId() + " deny"});
}

TEST_F(PortalWorldTest, AStoreEntrySeededFromOutsideDecides) {
  bringUp({"--answer", "deny"});
  ASSERT_EQ(world.setPermission("location", "location", world.appId(), {"EXACT", "0"}), "");
  EXPECT_EQ(shape(locate()),
            (std::vector<std::string>{"sender", "session", "request", "response 0", "location"}));
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{});
}

// A grant below exact is honoured, but GeoClue asked for city accuracy
// leaves its NMEA source unused: this world then has no position at all.
TEST_F(PortalWorldTest, AGrantBelowExactGetsNoFixFromNmea) {
  bringUp({"--answer", "deny"});
  ASSERT_EQ(world.setPermission("location", "location", world.appId(), {"CITY", "0"}), "");
  EXPECT_EQ(shape(locate("1")),
            (std::vector<std::string>{"sender", "session", "request", "response 0", "wait"}));
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{});
}

TEST_F(PortalWorldTest, TheFilterHidesTheStore) {
  bringUp({});
  const HelperResult result = world.client({"store", "get", "location", "location", world.appId()});
  EXPECT_EQ(result.out, "error org.freedesktop.DBus.Error.ServiceUnknown\n");
}

TEST_F(PortalWorldTest, TalkingToTheStoreShowsEveryApplicationsEntries) {
  bringUp({"--store-access"});
  // A table nobody has written yet does not exist; an existing table
  // without the application's entry gives an empty one.
  EXPECT_EQ(world.client({"store", "get", "location", "location", world.appId()}).out,
            notFound + "\n");
  ASSERT_EQ(world.setPermission("location", "location", "org.example.Other", {"NONE", "0"}), "");
  ASSERT_EQ(world.setPermission("notifications", "notification", world.appId(), {"no"}), "");
  EXPECT_EQ(world.client({"store", "get", "location", "location", world.appId()}).out, "\n");
  EXPECT_EQ(world.client({"store", "get", "notifications", "notification", world.appId()}).out,
            "no\n");
  // The hole: another application's entry is readable, and the
  // application may grant itself.
  EXPECT_EQ(world.client({"store", "get", "location", "location", "org.example.Other"}).out,
            "NONE 0\n");
  EXPECT_EQ(world.client({"store", "set", "location", "location", world.appId(), "EXACT", "0"})
                .exitStatus,
            0);
  EXPECT_EQ(world.permission("location", "location", world.appId()), "EXACT 0");
}

TEST_F(PortalWorldTest, AHostCallerIsNeverAskedAndKeptAsTheEmptyId) {
  bringUp({"--answer", "deny"});
  const HelperResult result =
      world.runOnHost("/usr/bin/python3", {ORVANE_PORTAL_TOOL, "location", "5"});
  EXPECT_EQ(shape(lines(result.out)),
            (std::vector<std::string>{"sender", "session", "request", "response 0", "location"}));
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{});
  EXPECT_EQ(world.permission("location", "location", "").rfind("EXACT ", 0), 0u);
}

}  // namespace
}  // namespace orvane::testing
