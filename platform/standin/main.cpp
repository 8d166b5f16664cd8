// The stand-in helper: the core on the simulated platform, driven by the
// scenario that ORVANE_STANDIN_SCENARIO names.
#include "app/entry.h"
#include "platform/posix/standard_streams.h"
#include "platform/standin/simulation.h"

int main(int argc, char** argv) {
  // Before the scenario file is opened, so that it cannot take the place of
  // a closed standard output.
  orvane::posix::prepareStandardStreams();
  orvane::standin::loadScenarioFromEnvironment();
  orvane::entry(argc, argv);
}
