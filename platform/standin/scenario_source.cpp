// Where a run's scenario comes from: the file ORVANE_STANDIN_SCENARIO names,
// or the demo. Shared by every executable that is scripted by scenarios.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/report.h"
#include "platform/standin/scenario.h"

namespace orvane::standin {
namespace {

constexpr int unusableScenarioStatus = 2;

[[noreturn]] void refuseScenario(const std::string& problem) {
  note("stand-in: cannot use scenario " + problem);
  std::exit(unusableScenarioStatus);
}

std::string readWholeFile(const char* path) {
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) refuseScenario(std::string(path) + ": " + std::strerror(errno));
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) refuseScenario(std::string(path) + ": " + std::strerror(errno));
    if (count == 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  close(descriptor);
  return text;
}

}  // namespace

Scenario scenarioFromEnvironment() {
  const char* path = std::getenv("ORVANE_STANDIN_SCENARIO");
  const bool named = path != nullptr && *path != '\0';
  const std::string text = named ? readWholeFile(path) : std::string(demoScenario);
  auto parsed = parseScenario(text);
  if (auto* error = std::get_if<ScenarioError>(&parsed)) {
    refuseScenario(std::string(named ? path : "(demo)") + ", line " + std::to_string(error->line) +
                   ": " + error->problem);
  }
  return std::get<Scenario>(std::move(parsed));
}

}  // namespace orvane::standin
