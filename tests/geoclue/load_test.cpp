// Many runs at once against the real GeoClue, as an application with many
// windows or many users of one machine would start them: bursts of
// concurrent runs, some of them through the Node.js client, a few of them
// aborted on the way, and then one more run. The world's source is GeoClue's
// web source (world.sh --source web): GeoClue 2.6's NMEA source cannot take
// clients coming and going this fast (docs/linux.md, "Many runs at once").
//
// Each run must end within its bound with a line of the contract, and the run
// after the bursts must get its fix. How many of the bursts' runs got a fix
// is written out, not asserted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/geoclue/world.h"
#include "tests/helper_process.h"
#include "tests/run_bounds.h"

namespace orvane::testing {
namespace {

constexpr int bursts = 3;
constexpr int directRuns = 60;    // of a burst, started by the test itself
constexpr int directAborted = 6;  // of those, ended by a signal once under way
constexpr int nodeCalls = 40;     // of a burst, getLocation() calls of one Node.js process
constexpr int nodeAborted = 6;    // of those, aborted 20 ms and more after they began
constexpr int abortAfterMs = 20;  // the first aborted call's delay; each next one 7 ms more
constexpr int wait = 5;           // the runs' wait in seconds
constexpr double latitude = -33.8688197;
constexpr double longitude = 151.2092955;

constexpr const char* timeoutLine = "{\"error\":\"timeout\"}\n";

// The Node.js to run the client on: the pinned build the client's own tests
// run on, else the first `node` on the PATH.
std::string nodeExecutable() {
  if (access(ORVANE_PINNED_NODE, X_OK) == 0) return ORVANE_PINNED_NODE;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/node";
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The text of a string field of a JSON line the Node.js script wrote.
std::string textField(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const std::size_t begin = at + key.size();
  return line.substr(begin, line.find('"', begin) - begin);
}

// A number field of such a line, or not-a-number.
double numberField(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return std::strtod("nan", nullptr);
  return std::strtod(line.c_str() + at + key.size(), nullptr);
}

struct Tally {
  int fixes = 0;
  int timeouts = 0;
  int aborted = 0;
};

class GeoClueLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    requireWorld(ORVANE_GEOCLUE_WORLD);
    if (HasFatalFailure() || IsSkipped()) return;
    node = nodeExecutable();
    std::string why = node.empty() ? "no node on the PATH" : "";
    if (why.empty()) {
      const HelperResult check =
          run({.executable = node, .arguments = {ORVANE_NODE_SCRIPT, "check", ORVANE_NODE_CLIENT}});
      if (check.exitStatus != 0) why = check.out + check.err;
    }
    if (why.empty()) return;
    if (std::getenv("ORVANE_GEOCLUE_REQUIRED") != nullptr) {
      FAIL() << "cannot run the Node.js client: " << why;
    }
    GTEST_SKIP() << "cannot run the Node.js client: " << why;
  }

  HelperResult runHelper(const std::string& mode, std::optional<SignalOnOutput> signal = {}) {
    return run({.executable = ORVANE_HELPER_PATH,
                .arguments = {mode, std::to_string(wait)},
                .environment = {"DBUS_SYSTEM_BUS_ADDRESS=" + address},
                .signalWhen = std::move(signal),
                .killAfterSeconds = wait + 20});
  }

  // One burst; adds what its runs ended with to `tally`.
  void burst(int number, Tally& tally) {
    std::future<HelperResult> nodeRun = std::async(std::launch::async, [this] {
      return run({.executable = node,
                  .arguments = {ORVANE_NODE_SCRIPT, "run", ORVANE_NODE_CLIENT, ORVANE_HELPER_PATH,
                                std::to_string(wait), std::to_string(nodeCalls),
                                std::to_string(nodeAborted), std::to_string(abortAfterMs)},
                  .environment = {"DBUS_SYSTEM_BUS_ADDRESS=" + address},
                  .killAfterSeconds = wait + 40});
    });
    std::vector<std::future<HelperResult>> direct;
    for (int index = 0; index < directRuns; ++index) {
      std::optional<SignalOnOutput> signal;
      // Ended once GeoClue is being asked, some by SIGTERM and some by
      // SIGKILL: the helper has no handler for either.
      if (index < directAborted) {
        signal = SignalOnOutput{"status at start: 4", index % 2 == 0 ? SIGTERM : SIGKILL};
      }
      direct.push_back(
          std::async(std::launch::async, [this, signal] { return runHelper("location", signal); }));
    }

    const std::string fix = servedFixLine(latitude, longitude);
    for (int index = 0; index < directRuns; ++index) {
      const HelperResult result = direct[index].get();
      SCOPED_TRACE("burst " + std::to_string(number) + ", direct run " + std::to_string(index) +
                   ": " + result.out + result.err);
      EXPECT_LT(result.seconds, linuxLocationBound(wait));
      const bool aborted = index < directAborted && result.signal != 0;
      if (aborted) {
        ++tally.aborted;
        EXPECT_EQ(result.signal, index % 2 == 0 ? SIGTERM : SIGKILL);
        // Killed before its line, or just after it.
        EXPECT_TRUE(result.out.empty() || result.out == fix || result.out == timeoutLine);
        continue;
      }
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.diagnostics(), std::vector<std::string>{"status at start: 4"});
      if (result.out == fix) {
        ++tally.fixes;
        EXPECT_EQ(result.exitStatus, 0);
      } else {
        ++tally.timeouts;
        EXPECT_EQ(result.out, timeoutLine);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_GE(result.seconds, wait);
      }
    }

    const HelperResult client = nodeRun.get();
    SCOPED_TRACE("burst " + std::to_string(number) + ", Node.js: " + client.err);
    EXPECT_EQ(client.exitStatus, 0);
    std::vector<bool> seen(nodeCalls, false);
    std::istringstream lines(client.out);
    for (std::string line; std::getline(lines, line);) {
      SCOPED_TRACE(line);
      const int call = static_cast<int>(numberField(line, "call"));
      ASSERT_TRUE(call >= 0 && call < nodeCalls && !seen[call]);
      seen[call] = true;
      EXPECT_LT(numberField(line, "ms"), linuxLocationBound(wait) * 1000);
      const std::string outcome = textField(line, "outcome");
      if (outcome == "aborted") {
        EXPECT_LT(call, nodeAborted);
        ++tally.aborted;
      } else if (outcome == "fix") {
        ++tally.fixes;
        // The client hands on the numbers of the helper's line.
        EXPECT_EQ(numberField(line, "latitude"), latitude);
        EXPECT_EQ(numberField(line, "longitude"), longitude);
        EXPECT_EQ(numberField(line, "accuracyMetres"), 40.0);
      } else {
        ++tally.timeouts;
        EXPECT_EQ(outcome, "timeout");
        EXPECT_GE(numberField(line, "ms"), wait * 1000);
      }
    }
    for (int call = 0; call < nodeCalls; ++call) {
      EXPECT_TRUE(seen[call]) << "no outcome for call " << call;
    }
  }

  World world{ORVANE_GEOCLUE_WORLD, ORVANE_GEOCLUE_TOOLS};
  std::string address;
  std::string node;
};

TEST_F(GeoClueLoad, BurstsOfConcurrentRunsEachEndWithTheirLineAndTheNextRunGetsItsFix) {
  ASSERT_EQ(
      world.up({"--source", "web", "--position", degreesText(latitude), degreesText(longitude)}),
      "");
  address = world.systemBus();
  for (int number = 1; number <= bursts; ++number) {
    Tally tally;
    burst(number, tally);
    std::cout << "burst " << number << ": " << tally.fixes << " fixes, " << tally.timeouts
              << " timeouts, " << tally.aborted << " aborted, of " << directRuns + nodeCalls
              << " runs\n";
    RecordProperty("burst" + std::to_string(number) + "Fixes", tally.fixes);
  }
  const HelperResult last = runHelper("location");
  EXPECT_EQ(last.out, servedFixLine(latitude, longitude)) << last.err;
  EXPECT_EQ(last.exitStatus, 0);
  EXPECT_EQ(last.diagnostics(), std::vector<std::string>{"status at start: 4"});
}

}  // namespace
}  // namespace orvane::testing
