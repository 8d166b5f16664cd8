// orvane-helper end to end on a GNOME desktop: each case builds a GNOME
// world (world.sh: the real GNOME Shell, headless, as GeoClue's agent;
// GNOME's own portal backends behind the real portal; dconf for the
// settings) from the installed defaults, flips the desktop's location switch
// as a user would, and checks that the status word and the location run that
// follows it agree, on the host and as a Flatpak application.
//
// A machine that cannot build a world skips every case with the reason,
// unless ORVANE_GEOCLUE_REQUIRED is set, as in CI, where that fails instead.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/geoclue/world.h"
#include "tests/helper_process.h"
#include "tests/portal/portal_world.h"
#include "tests/run_bounds.h"

namespace orvane::testing {
namespace {

const std::string deniedLine = "{\"error\":\"denied\"}\n";
const std::string servicesOff = "location services off: ";

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

class GnomeWorld : public PortalWorld {
 public:
  GnomeWorld() : PortalWorld(ORVANE_GNOME_WORLD) {}

  static std::string script() { return ORVANE_GNOME_WORLD; }

  // Flips the location switch, as a user would: "" once GNOME Shell and the
  // portal backends have taken it, else what went wrong. With `whenInUse`,
  // only once GeoClue serves a client.
  std::string flip(bool on, bool whenInUse = false) const {
    std::vector<std::string> arguments{on ? "on" : "off"};
    if (whenInUse) arguments.push_back("--when-in-use");
    const HelperResult result = command("switch", arguments);
    return result.exitStatus == 0 ? "" : result.out + result.err;
  }

  // Runs `program` on the host as a program of the desktop's session: with
  // the session's environment (XDG_CURRENT_DESKTOP=GNOME, both buses, the
  // Wayland display) over the case's own, which carries a sanitizer's
  // options, and the world's GeoClue configuration at /etc/geoclue.
  HelperResult runInSession(const std::string& program, std::vector<std::string> arguments) const {
    std::vector<std::string> environment;
    std::ifstream session(dir() + "/session-environment");
    for (std::string entry; std::getline(session, entry);) environment.push_back(entry);
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + file("session-address"));
    environment.push_back("XDG_RUNTIME_DIR=" + dir() + "/runtime");
    return host(program, std::move(arguments), std::move(environment));
  }

  // The switch as GSettings has it: "true" or "false".
  std::string setting() const {
    HelperResult result = command("setting");
    if (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
    return result.out + result.err;
  }
};

// Who runs the helper, and how a run of theirs learns of the switch: on the
// host from GeoClue, whose Start GNOME Shell's agent refuses; in the sandbox
// from the portal, whose Lockdown refuses the session.
struct Caller : Named {
  // The Flatpak application, its grant stored and the store readable (so
  // that status can see the grant); else the host.
  bool sandboxed;
  std::string offAtStart;  // the cause of a run that starts switched off
  std::string offMidRun;   // the cause of a run switched off while it waits
};

const Caller host{{"Host"},
                  false,
                  "the desktop's location switch is off "
                  "(org.freedesktop.DBus.Error.AccessDenied: Geolocation disabled for UID " +
                      std::to_string(geteuid()) + ")",
                  "the desktop switched location off during the run "
                  "(GeoClue stopped the client: Active is false)"};
const Caller flatpak{{"Flatpak"},
                     true,
                     "the desktop's location switch is off "
                     "(org.freedesktop.portal.Error.NotAllowed: Location services disabled)",
                     "the desktop switched location off during the run (no update for 3 s, and a "
                     "new session is refused: org.freedesktop.portal.Error.NotAllowed: Location "
                     "services disabled)"};

class Gnome : public ::testing::Test {
 protected:
  void SetUp() override { requireWorld(GnomeWorld::script()); }

  // Brings the world up for `caller`, or fails the case. Every world starts
  // from the installed defaults, which the cases rely on.
  void bringUp(const Caller& who, std::vector<std::string> options = {}) {
    caller = who;
    if (caller.sandboxed) options.push_back("--store-access");
    ASSERT_EQ(world.up(options), "");
    if (caller.sandboxed) {
      ASSERT_EQ(world.setPermission("location", "location", world.appId(), {"EXACT", "0"}), "");
    }
  }

  HelperResult runHelper(std::vector<std::string> arguments) const {
    return caller.sandboxed ? world.runAsApp(ORVANE_HELPER_PATH, std::move(arguments))
                            : world.runInSession(ORVANE_HELPER_PATH, std::move(arguments));
  }

  // Status says "granted", and a run gets the fed position.
  void expectGranted() const {
    const HelperResult status = runHelper({"status"});
    EXPECT_EQ(status.out, "{\"location\":\"granted\",\"notifications\":\"granted\"}\n");
    EXPECT_EQ(status.exitStatus, 0);
    EXPECT_EQ(status.err, "");
    const HelperResult run = runHelper({"location", "5"});
    expectFedFix(run, 48.1173, 11.5167);
    EXPECT_EQ(run.diagnostics(), std::vector<std::string>{"status at start: 4"});
  }

  // Status says "denied", and a run is the denied line at once, naming the
  // switch as the one reason: GeoClue's refusal of Start on the host, the
  // portal's of the session in the sandbox.
  void expectSwitchedOff() const {
    const HelperResult status = runHelper({"status"});
    EXPECT_EQ(status.out, "{\"location\":\"denied\",\"notifications\":\"granted\"}\n");
    EXPECT_EQ(status.exitStatus, 0);
    EXPECT_EQ(status.err, "");
    const HelperResult run = runHelper({"location", "5"});
    EXPECT_EQ(run.out, deniedLine);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.diagnostics(),
              (std::vector<std::string>{"status at start: 4", servicesOff + caller.offAtStart}));
    EXPECT_LT(run.seconds, linuxLocationBound(5));
  }

  GnomeWorld world;
  Caller caller = host;
};

// What a user does, and what the helper then says, from the installed
// defaults on.
enum class Step {
  switchOn,   // gsettings set org.gnome.system.location enabled true
  switchOff,  // ... false
  granted,    // status "granted", and a fix
  denied,     // status "denied", and the denied line naming the switch
};

struct Steps : Named {
  std::vector<Step> steps;
};

class GnomeSwitch : public Gnome,
                    public ::testing::WithParamInterface<std::tuple<Caller, Steps>> {};

TEST_P(GnomeSwitch, StatusAndTheNextRunAgree) {
  const auto& [caller, steps] = GetParam();
  ASSERT_NO_FATAL_FAILURE(bringUp(caller));
  // Debian 12's GNOME ships with location switched off.
  ASSERT_EQ(world.setting(), "false");
  for (const Step step : steps.steps) {
    switch (step) {
      case Step::switchOn:
        ASSERT_EQ(world.flip(true), "");
        break;
      case Step::switchOff:
        ASSERT_EQ(world.flip(false), "");
        break;
      case Step::granted:
        expectGranted();
        break;
      case Step::denied:
        expectSwitchedOff();
        break;
    }
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, GnomeSwitch,
    ::testing::Combine(::testing::Values(host, flatpak),
                       ::testing::Values(Steps{{"StockDesktop"}, {Step::denied}},
                                         Steps{{"SwitchedOn"}, {Step::switchOn, Step::granted}},
                                         Steps{{"SwitchedOff"},
                                               {Step::switchOn, Step::granted, Step::switchOff,
                                                Step::denied}},
                                         Steps{{"SwitchedBackOn"},
                                               {Step::denied, Step::switchOn, Step::granted}})),
    [](const ::testing::TestParamInfo<std::tuple<Caller, Steps>>& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

// The store's grant is the application's; the switch is the user's, over
// every application. The usual sandbox, which cannot read the store.
TEST_F(Gnome, AStoredGrantDoesNotPassTheSwitch) {
  ASSERT_EQ(world.up({}), "");
  ASSERT_EQ(world.setPermission("location", "location", world.appId(), {"EXACT", "0"}), "");
  caller = flatpak;
  expectSwitchedOff();
}

// Switched off while GeoClue serves the run, which waits for a fix that the
// silent feeder never sends: the run ends within its wait, saying why, and
// the next status and run follow the switch.
class GnomeMidRun : public Gnome, public ::testing::WithParamInterface<Caller> {};

TEST_P(GnomeMidRun, SwitchingOffEndsTheRunSayingWhy) {
  ASSERT_NO_FATAL_FAILURE(bringUp(GetParam(), {"--silent"}));
  ASSERT_EQ(world.flip(true), "");
  std::string flipped = "not flipped";
  std::thread user([&] { flipped = world.flip(false, true); });
  const HelperResult run = runHelper({"location", "5"});
  user.join();
  ASSERT_EQ(flipped, "");
  EXPECT_EQ(run.out, deniedLine);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.diagnostics(),
            (std::vector<std::string>{"status at start: 4", servicesOff + caller.offMidRun}));
  EXPECT_LT(run.seconds, linuxLocationBound(5));
  expectSwitchedOff();
}

INSTANTIATE_TEST_SUITE_P(Desktop, GnomeMidRun, ::testing::Values(host, flatpak), RowName());

// The shell is a Wayland compositor: it must not start Xwayland, whose
// sockets and locks would land in the machine's /tmp.
TEST_F(Gnome, LeavesNothingInTheMachinesTmp) {
  const std::time_t began = std::time(nullptr);
  {
    GnomeWorld desktop;
    ASSERT_EQ(desktop.up({}), "");
    ASSERT_EQ(desktop.flip(true), "");
  }
  std::vector<std::string> left;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
    const std::string name = entry.path().filename();
    if (!startsWith(name, ".X")) continue;
    struct stat info {};
    if (lstat(entry.path().c_str(), &info) == 0 && info.st_mtime >= began) left.push_back(name);
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
}  // namespace orvane::testing
