// The stand-in platform: location service, application shell and main queue
// simulated in-process, driven by a scenario.
#pragma once

#include "platform/standin/scenario.h"

namespace orvane::standin {

// Reads the scenario named by ORVANE_STANDIN_SCENARIO, or the demo scenario
// when it is unset or empty, and installs it. A scenario that cannot be used
// ends the process with one diagnostic and exit status 2.
void loadScenarioFromEnvironment();

// Installs `scenario` and schedules its timed events. Call once, before the
// entry runs.
void install(Scenario scenario);

}  // namespace orvane::standin
