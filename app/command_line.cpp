// Reading the command line into the run it asks for, and the watchdog's
// wait that follows from it.
#include "app/command_line.h"

#include "app/c_locale.h"

namespace orvane {

CommandLine readCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  line.arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::vector<std::string>& arguments = line.arguments;
  line.mode = arguments.empty() ? "location" : arguments.front();
  line.run = line.mode == statusMode ? RunKind::statusReport : RunKind::location;
  if (arguments.size() >= 2) {
    line.requestedWait = readDouble(arguments[1]).value_or(line.requestedWait);
  }
  return line;
}

double chooseWait(AuthorizationStatus initialStatus, double requested) {
  if (initialStatus == authorization::notDetermined) return 90;
  // Written so that not-a-number fails both comparisons and ends at 1.
  const double atMost = 120 < requested ? 120 : requested;
  return atMost >= 1 ? atMost : 1;
}

}  // namespace orvane
