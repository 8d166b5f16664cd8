#include "tests/portal/portal_world.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>

namespace orvane::testing {
namespace {

// Every run in a world is bounded; one that hangs fails its case.
constexpr double runLimit = 30;

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    // Searching backwards from position 0 can match only at the start of the line.
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

}  // namespace

PortalWorld::PortalWorld() : PortalWorld(ORVANE_PORTAL_WORLD) {}

PortalWorld::PortalWorld(std::string script) : World(std::move(script), ORVANE_WORLD_TOOLS) {}

std::string PortalWorld::script() { return ORVANE_PORTAL_WORLD; }

HelperResult PortalWorld::runAsApp(const std::string& program, std::vector<std::string> arguments,
                                   const std::vector<std::string>& binds) const {
  arguments.insert(arguments.begin(), program);
  for (auto bind = binds.rbegin(); bind != binds.rend(); ++bind) {
    arguments.insert(arguments.begin(), {"--bind", *bind});
  }
  return run({.executable = dir() + "/app",
              .arguments = std::move(arguments),
              .killAfterSeconds = runLimit});
}

HelperResult PortalWorld::runOnHost(const std::string& program, std::vector<std::string> arguments,
                                    const std::string& desktop) const {
  return host(
      program, std::move(arguments),
      {"DBUS_SYSTEM_BUS_ADDRESS=" + systemBus(),
       "DBUS_SESSION_BUS_ADDRESS=" + file("session-address"), "XDG_CURRENT_DESKTOP=" + desktop});
}

HelperResult PortalWorld::client(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), ORVANE_PORTAL_TOOL);
  return runAsApp("/usr/bin/python3", std::move(arguments));
}

void PortalWorld::answer(const std::string& word) const {
  const HelperResult result = command("answer", {word});
  // A failed expectation marks the case as failed but lets it run on.
  EXPECT_EQ(result.exitStatus, 0) << result.err;
}

std::string PortalWorld::permission(const std::string& table, const std::string& id,
                                    const std::string& app) const {
  // The exit status is not checked: a failure shows only in the returned text. One trailing
  // newline goes, so "NONE 0\n" gives "NONE 0" and a bare "\n" gives "".
  HelperResult result = command("store", {"get", table, id, app});
  if (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
  return result.out;
}

std::string PortalWorld::setPermission(const std::string& table, const std::string& id,
                                       const std::string& app,
                                       const std::vector<std::string>& values) const {
  std::vector<std::string> arguments{"set", table, id, app};
  // Each value stays an argument of its own: {"EXACT", "0"} ends the command with EXACT 0.
  arguments.insert(arguments.end(), values.begin(), values.end());
  const HelperResult result = command("store", arguments);
  return result.exitStatus == 0 ? "" : result.out + result.err;
}

std::vector<std::string> PortalWorld::records() const {
  const HelperResult result = command("records");
  EXPECT_EQ(result.exitStatus, 0) << "the backend's records did not settle: " << result.out
                                  << result.err;
  std::vector<std::string> lines;
  std::istringstream in(result.out);
  // getline adds no empty line after a final newline, and empty output gives an empty list.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> PortalWorld::dialogs() const {
  return linesStartingWith(records(), "dialog ");
}

std::vector<std::string> PortalWorld::locationCalls() const {
  return linesStartingWith(records(), "call org.freedesktop.portal.Location.");
}

}  // namespace orvane::testing
