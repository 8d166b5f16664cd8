// The command line: a mode word and, for the location run, a wait in seconds.
#pragma once

#include <string>
#include <vector>

#include "location/location_services.h"

namespace orvane {

// The process arguments without the program path; fixed once read.
extern std::vector<std::string> arguments;
// The first argument, or "location" when there is none.
extern std::string mode;

inline constexpr const char* statusMode = "status";

void readCommandLine(int argc, const char* const* argv);

// The second argument read as a number, or 20 when there is none or it does
// not read as one.
double requestedWait();

// The watchdog's wait for a location run: 90 seconds while the user has not
// answered the permission question yet (they may be reading the prompt),
// otherwise the request brought into 1 to 120 seconds.
double chooseWait(AuthorizationStatus initialStatus, double requested);

}  // namespace orvane
