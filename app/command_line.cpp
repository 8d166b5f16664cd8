#include "app/command_line.h"

#include "app/c_locale.h"

namespace orvane {

std::vector<std::string> arguments;
std::string mode;

void readCommandLine(int argc, const char* const* argv) {
  arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  mode = arguments.empty() ? "location" : arguments.front();
}

double requestedWait() {
  constexpr double defaultWait = 20;
  if (arguments.size() < 2) return defaultWait;
  return readDouble(arguments[1]).value_or(defaultWait);
}

double chooseWait(AuthorizationStatus initialStatus, double requested) {
  if (initialStatus == authorization::notDetermined) return 90;
  // Written so that not-a-number fails both comparisons and ends at 1.
  const double atMost = 120 < requested ? 120 : requested;
  return atMost >= 1 ? atMost : 1;
}

}  // namespace orvane
