// The command line: a mode word and, for the location run, a wait in seconds,
// read once by the entry into a value that says what the run is.
#pragma once

#include <string>
#include <vector>

#include "location/location_services.h"

namespace orvane {

inline constexpr const char* statusMode = "status";

struct CommandLine {
  // The process arguments without the program path.
  std::vector<std::string> arguments;
  // The first argument, or "location" when there is none.
  std::string mode;
  // The status report where the mode is "status" exactly, the location run
  // for any other word.
  RunKind run = RunKind::location;
  // The second argument read as a number, or 20 when there is none or it
  // does not read as one. Only the location run heeds it.
  double requestedWait = 20;
};

CommandLine readCommandLine(int argc, const char* const* argv);

// The watchdog's wait for a location run: 90 seconds while the user has not
// answered the permission question yet (they may be reading the prompt),
// otherwise the request brought into 1 to 120 seconds.
double chooseWait(AuthorizationStatus initialStatus, double requested);

}  // namespace orvane
