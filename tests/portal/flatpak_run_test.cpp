// orvane-helper under the real `flatpak run`: each case builds a portal world
// (world.sh), installs the helper in it as a Flatpak application of a
// throwaway --user installation (flatpak.sh), and runs it with `flatpak run`,
// so that flatpak itself lays out the sandbox, starts the bus proxy and
// writes the instance's identity that the portal reads.
//
// flatpak's own messages would go to the same standard error as the
// helper's; in these worlds it writes none, so every line there must be the
// helper's, prefixed, and a line of flatpak's fails the case and shows.
//
// A machine without a world or without flatpak skips every case with the
// reason, unless ORVANE_GEOCLUE_REQUIRED is set, as in CI, where that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "tests/geoclue/world.h"
#include "tests/helper_process.h"
#include "tests/portal/portal_world.h"
#include "tests/run_bounds.h"

namespace orvane::testing {
namespace {

constexpr double runLimit = 30;  // a run that hangs fails its case

const std::string deniedLine = "{\"error\":\"denied\"}\n";
const std::string storeHole = "--talk-name=org.freedesktop.impl.portal.PermissionStore";

// Every standard error line is the helper's.
void expectOnlyHelperLines(const HelperResult& result) {
  for (const std::string& line : result.errLines()) {
    EXPECT_EQ(line.rfind("[orvane-helper] ", 0), 0u) << "not the helper's: " << line;
  }
}

bool saysError(const HelperResult& result) {
  const std::vector<std::string> messages = result.diagnostics();
  return std::any_of(messages.begin(), messages.end(),
                     [](const std::string& message) { return message.rfind("error: ", 0) == 0; });
}

class FlatpakRun : public ::testing::Test {
 protected:
  void SetUp() override {
    requireWorld(PortalWorld::script());
    if (IsSkipped() || HasFatalFailure()) return;
    requireWorld(ORVANE_FLATPAK_SCRIPT);
  }

  // Brings the portal world up and installs the helper as its application.
  void bringUp(const std::vector<std::string>& options) {
    ASSERT_EQ(world.up(options), "");
    const HelperResult installed = run({.executable = ORVANE_FLATPAK_SCRIPT,
                                        .arguments = {"install", world.dir(), ORVANE_HELPER_PATH},
                                        .killAfterSeconds = runLimit});
    ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
  }

  // `flatpak run [OPTION...] APP ARGUMENT...` in the world.
  HelperResult flatpakRun(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& options = {}) const {
    std::vector<std::string> all{"run", world.dir()};
    all.insert(all.end(), options.begin(), options.end());
    all.push_back("--");
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run(
        {.executable = ORVANE_FLATPAK_SCRIPT, .arguments = all, .killAfterSeconds = runLimit});
  }

  std::string locationEntry() const {
    return world.permission("location", "location", world.appId());
  }

  std::string dialog(const std::string& answer) const {
    return "dialog " + world.appId() + " " + answer;
  }

  PortalWorld world;
};

TEST_F(FlatpakRun, ReportsTheFedPositionOnceTheDialogGrants) {
  ASSERT_NO_FATAL_FAILURE(bringUp({}));
  const HelperResult result = flatpakRun({"location", "5"});
  expectFedFix(result, 48.1173, 11.5167);
  expectOnlyHelperLines(result);
  ASSERT_FALSE(result.diagnostics().empty());
  EXPECT_EQ(result.diagnostics().front(), "status at start: 4");
  EXPECT_FALSE(saysError(result)) << result.err;
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{dialog("grant")});
  EXPECT_EQ(locationEntry().rfind("EXACT ", 0), 0u) << locationEntry();
}

struct Refusal : Named {
  std::string answer;
};

class FlatpakRunRefusal : public FlatpakRun, public ::testing::WithParamInterface<Refusal> {};

TEST_P(FlatpakRunRefusal, IsTheDeniedLineAndIsKept) {
  ASSERT_NO_FATAL_FAILURE(bringUp({"--answer", GetParam().answer}));
  const HelperResult result = flatpakRun({"location", "5"});
  EXPECT_EQ(result.out, deniedLine);
  EXPECT_EQ(result.exitStatus, 1);
  expectOnlyHelperLines(result);
  EXPECT_TRUE(result.diagnosesInOrder({"status at start: 4", "status changed: 2"})) << result.err;
  EXPECT_LT(result.seconds, linuxLocationBound(5));
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{dialog(GetParam().answer)});
  EXPECT_EQ(locationEntry(), "NONE 0");
}

INSTANTIATE_TEST_SUITE_P(Answers, FlatpakRunRefusal,
                         ::testing::Values(Refusal{{"DialogDenies"}, "deny"},
                                           Refusal{{"DialogCancels"}, "cancel"}),
                         RowName());

TEST_F(FlatpakRun, ASecondRunIsNotAskedAgain) {
  ASSERT_NO_FATAL_FAILURE(bringUp({}));
  expectFedFix(flatpakRun({"location", "5"}), 48.1173, 11.5167);
  world.answer("deny");  // would show, were the user asked again
  const HelperResult second = flatpakRun({"location", "5"});
  expectFedFix(second, 48.1173, 11.5167);
  expectOnlyHelperLines(second);
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{dialog("grant")});
}

TEST_F(FlatpakRun, ARefusalIsKeptForTheNextRun) {
  ASSERT_NO_FATAL_FAILURE(bringUp({"--answer", "deny"}));
  EXPECT_EQ(flatpakRun({"location", "5"}).out, deniedLine);
  world.answer("grant");  // would show, were the user asked again
  const HelperResult second = flatpakRun({"location", "5"});
  EXPECT_EQ(second.out, deniedLine);
  EXPECT_EQ(second.exitStatus, 1);
  expectOnlyHelperLines(second);
  EXPECT_LT(second.seconds, linuxLocationBound(5));
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{dialog("deny")});
}

// The status report, for states of the store, with flatpak's own hole in the
// sandbox to read it (--talk-name) and without.
struct Access : Named {
  std::vector<std::string> options;  // for flatpak run
  bool readable;
};

struct Stored : Named {
  std::vector<std::string> location;       // the application's entry; none when empty
  std::vector<std::string> notifications;  // likewise
  const char* line;                        // the report where the store is readable
};

using StatusCase = std::tuple<Access, Stored>;

class FlatpakRunStatus : public FlatpakRun, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(FlatpakRunStatus, FollowsTheStoreWhereItCanBeRead) {
  const auto& [access, stored] = GetParam();
  ASSERT_NO_FATAL_FAILURE(bringUp({}));
  if (!stored.location.empty()) {
    ASSERT_EQ(world.setPermission("location", "location", world.appId(), stored.location), "");
  }
  if (!stored.notifications.empty()) {
    ASSERT_EQ(
        world.setPermission("notifications", "notification", world.appId(), stored.notifications),
        "");
  }
  const HelperResult result = flatpakRun({"status"}, access.options);
  EXPECT_EQ(result.out, access.readable
                            ? std::string(stored.line)
                            : "{\"location\":\"not-determined\",\"notifications\":\"granted\"}\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_LT(result.seconds, linuxStatusBound);
  EXPECT_EQ(world.dialogs(), std::vector<std::string>{});
  // Each reading of the location word makes a session to ask about the
  // switch, and closes it; none is started.
  const std::string create = "call org.freedesktop.portal.Location.CreateSession";
  EXPECT_EQ(world.locationCalls(), (std::vector<std::string>{create, create}));
}

INSTANTIATE_TEST_SUITE_P(
    Store, FlatpakRunStatus,
    ::testing::Combine(::testing::Values(Access{{"TalksToTheStore"}, {storeHole}, true},
                                         Access{{"Filtered"}, {}, false}),
                       ::testing::Values(
                           Stored{
                               {"NothingStored"},
                               {},
                               {},
                               "{\"location\":\"not-determined\",\"notifications\":\"granted\"}\n"},
                           Stored{{"Granted"},
                                  {"EXACT", "0"},
                                  {},
                                  "{\"location\":\"granted\",\"notifications\":\"granted\"}\n"},
                           Stored{{"Refused"},
                                  {"NONE", "0"},
                                  {},
                                  "{\"location\":\"denied\",\"notifications\":\"granted\"}\n"},
                           Stored{{"NotificationsOff"},
                                  {"EXACT", "0"},
                                  {"no"},
                                  "{\"location\":\"granted\",\"notifications\":\"denied\"}\n"})),
    [](const ::testing::TestParamInfo<StatusCase>& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace orvane::testing
