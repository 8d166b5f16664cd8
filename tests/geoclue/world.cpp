#include "tests/geoclue/world.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace orvane::testing {

World::World(std::string script, std::string tools)
    : script(std::move(script)), tools(std::move(tools)) {}

World::~World() {
  if (folder.empty()) return;
  const HelperResult down = run({.executable = script, .arguments = {"down", folder}});
  EXPECT_EQ(down.exitStatus, 0) << "the world did not come down: " << down.err;
}

std::string World::obstacle(const std::string& script) {
  const HelperResult check = run({.executable = script, .arguments = {"check"}});
  if (check.exitStatus == 0) return "";
  return check.out.empty() ? check.err : check.out;
}

std::string World::up(const std::vector<std::string>& options) {
  char name[] = "/tmp/orvane-world-XXXXXX";
  if (mkdtemp(name) == nullptr) return "mkdtemp failed";
  folder = name;
  std::vector<std::string> arguments{"up", folder, tools};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const HelperResult result = run({.executable = script, .arguments = arguments});
  if (result.exitStatus != 0) return "world.sh up failed: " + result.err;
  if (systemBus().empty()) return "no bus address";
  return "";
}

HelperResult World::command(const std::string& name,
                            const std::vector<std::string>& arguments) const {
  std::vector<std::string> all{name, folder};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return run({.executable = script, .arguments = all});
}

std::string World::file(const std::string& name) const {
  std::ifstream in(folder + "/" + name);
  std::string line;
  std::getline(in, line);
  return line;
}

HelperResult World::host(const std::string& program, std::vector<std::string> arguments,
                         std::vector<std::string> environment) const {
  arguments.insert(arguments.begin(), program);
  return run({.executable = folder + "/host",
              .arguments = std::move(arguments),
              .environment = std::move(environment),
              .killAfterSeconds = 30});
}

void World::switchLocation(bool on) const {
  const HelperResult result = command("switch", {on ? "on" : "off"});
  EXPECT_EQ(result.exitStatus, 0) << "the switch did not turn: " << result.err;
}

void World::awaitInUse(bool used) const {
  const HelperResult result = command("await-in-use", {used ? "true" : "false"});
  EXPECT_EQ(result.exitStatus, 0) << "GeoClue's InUse did not turn " << used << ": " << result.err;
}

std::vector<std::string> World::agentRecords() const {
  std::ifstream in(folder + "/agent-records");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void requireWorld(const std::string& script) {
  const std::string why = World::obstacle(script);
  if (why.empty()) return;
  if (std::getenv("ORVANE_GEOCLUE_REQUIRED") != nullptr) {
    FAIL() << "no world on this machine: " << why;
  }
  GTEST_SKIP() << "no world on this machine: " << why;
}

void expectFedFix(const HelperResult& result, double expectedLatitude, double expectedLongitude) {
  double latitude = 0;
  double longitude = 0;
  double accuracy = -1;
  char end = 0;
  ASSERT_EQ(
      std::sscanf(result.out.c_str(), R"({"latitude":%lf,"longitude":%lf,"accuracyMetres":%lf}%c)",
                  &latitude, &longitude, &accuracy, &end),
      4)
      << result.out << result.err;
  EXPECT_EQ(end, '\n');
  EXPECT_NEAR(latitude, expectedLatitude, fedPrecision);
  EXPECT_NEAR(longitude, expectedLongitude, fedPrecision);
  EXPECT_GE(accuracy, 0);
  EXPECT_EQ(result.exitStatus, 0);
}

std::string degreesText(double degrees) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7f", degrees);
  return text;
}

std::string servedFixLine(double latitude, double longitude) {
  char line[96];
  std::snprintf(line, sizeof line, R"({"latitude":%.7f,"longitude":%.7f,"accuracyMetres":40.0})",
                latitude, longitude);
  return std::string(line) + "\n";
}

}  // namespace orvane::testing
