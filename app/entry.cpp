// The process entry: the command line chooses the run, and the location run
// sets up the shell, the locator and the watchdog and hands the main thread
// to the event loop.
#include "app/entry.h"

#include "app/application_shell.h"
#include "app/command_line.h"
#include "app/report.h"
#include "app/report_lines.h"
#include "app/status_report.h"
#include "location/locator.h"

namespace orvane {
namespace {

[[noreturn]] void runLocation(double requestedWait) {
  // Should the platform fail beyond recovery before the watchdog exists, the
  // caller still reads the line the watchdog would have written.
  setLastResortLine(std::string(timeoutLine));
  Application& application = sharedApplication();
  application.setActivationPolicy(accessoryActivationPolicy);

  Locator locator;
  // A manager of its own, released at once: the locator's manager is only
  // asked once it has its delegate.
  const AuthorizationStatus initialStatus =
      createLocationManager(RunKind::location)->authorizationStatus();

  locator.start();  // may end the process with the denied line
  exitAfter(chooseWait(initialStatus, requestedWait), std::string(timeoutLine));
  application.run();
  // Should the event loop ever come back, the main run loop still delivers
  // the watchdog, so the run ends with its own line within its own bound.
  runMainRunLoop();
}

}  // namespace

void entry(int argc, const char* const* argv) {
  const CommandLine commandLine = readCommandLine(argc, argv);
  if (commandLine.run == RunKind::statusReport) runStatusReport();
  runLocation(commandLine.requestedWait);
}

}  // namespace orvane
