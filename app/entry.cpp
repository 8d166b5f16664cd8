#include "app/entry.h"

#include "app/application_shell.h"
#include "app/command_line.h"
#include "app/report.h"
#include "app/status_report.h"
#include "location/locator.h"

namespace orvane {
namespace {

int runLocation() {
  Application& application = sharedApplication();
  application.setActivationPolicy(accessoryActivationPolicy);

  Locator locator;
  // A manager of its own, released at once: the locator's manager is only
  // asked once it has its delegate.
  const AuthorizationStatus initialStatus = createLocationManager()->authorizationStatus();

  locator.start();  // may end the process with the denied line
  exitAfter(chooseWait(initialStatus, requestedWait()), std::string(timeoutLine));
  application.run();
  return 0;
}

}  // namespace

int entry(int argc, const char* const* argv) {
  prepareStandardStreams();
  readCommandLine(argc, argv);
  if (mode == statusMode) return runStatusReport();
  return runLocation();
}

}  // namespace orvane
