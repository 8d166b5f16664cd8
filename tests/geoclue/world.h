// A private world for one end-to-end case, built and ended by a world script
// (tests/geoclue/world.sh, or tests/portal/world.sh on top of it), and the
// pieces the end-to-end suites share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/helper_process.h"
#include "tests/named_rows.h"

namespace orvane::testing {

class World {
 public:
  // `script` is the world.sh that builds the world; `tools` the folder of the
  // built world tools (nmea_feeder, geolocate_service, await_exit).
  World(std::string script, std::string tools);
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  // Ends every process of the world; one that outlives even SIGKILL fails
  // the case.
  ~World();

  // Why this machine cannot build a world, or "" when it can.
  static std::string obstacle(const std::string& script);

  // Brings the world up: "" when it is up, else what went wrong.
  std::string up(const std::vector<std::string>& options);

  // Runs `world.sh COMMAND DIR ARGUMENT...`.
  HelperResult command(const std::string& name,
                       const std::vector<std::string>& arguments = {}) const;

  // The first line of a file the script left in the world's folder.
  std::string file(const std::string& name) const;

  // Runs `program` on the world's machine (world.sh's DIR/host: GeoClue's
  // configuration is the world's), with `environment` added to the test's.
  HelperResult host(const std::string& program, std::vector<std::string> arguments,
                    std::vector<std::string> environment) const;

  // Turns the desktop's location switch (the switchable agent's, and in the
  // portal world the Lockdown's too); GeoClue has been told when it returns.
  void switchLocation(bool on) const;
  // Returns once GeoClue's InUse is `used`: a client of an application runs.
  void awaitInUse(bool used) const;
  // What the switchable agent was asked: "authorize DESKTOP_ID ACCURACY"
  // lines.
  std::vector<std::string> agentRecords() const;

  const std::string& dir() const { return folder; }
  // The system bus GeoClue is on.
  std::string systemBus() const { return file("address"); }
  // A bus address where no bus listens.
  std::string absentBus() const { return "unix:path=" + folder + "/no-bus-here"; }

 private:
  std::string script;
  std::string tools;
  std::string folder;
};

// Skips the running test, saying why, when the machine cannot build a world
// with `script`; fails it instead where ORVANE_GEOCLUE_REQUIRED is set, as in
// CI. Call it from SetUp, and return after it.
void requireWorld(const std::string& script);

// A position the world's NMEA feeder sends.
struct Position : Named {
  double latitude;
  double longitude;
};

// NMEA carries about a millionth of a degree.
inline constexpr double fedPrecision = 1e-5;

// Checks that `result` is the fix line of the fed position, within what NMEA
// carries, with a valid accuracy and exit status 0.
void expectFedFix(const HelperResult& result, double latitude, double longitude);

// Degrees as world.sh --position takes them, with all seven digits of the
// fix line.
std::string degreesText(double degrees);

// The fix line of a position that the world's geolocation service
// (`--source web`) answers: GeoClue passes on the numbers it parsed, and the
// accuracy the service gives, 40 m.
std::string servedFixLine(double latitude, double longitude);

}  // namespace orvane::testing
