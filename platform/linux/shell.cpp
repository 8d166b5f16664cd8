// The application shell on a Linux desktop: the process has no window, so
// there is no presence to hide, and the main loop is the POSIX one.
#include <atomic>

#include "app/application_shell.h"
#include "platform/linux/location_paths.h"
#include "platform/posix/deadline.h"
#include "platform/posix/main_loop.h"

namespace orvane {
namespace {

// Set before any other thread exists, read by any.
std::atomic<bool> applicationObtained{false};

class DesktopApplication final : public Application {
 public:
  // A process without windows shows in no dock or task bar already.
  void setActivationPolicy(int) override {}
  void run() override { posix::mainLoop().run(); }
};

}  // namespace

Application& sharedApplication() {
  // The location run asks for the application object before anything else,
  // and the status report never does: the portal path reads this to answer
  // each of them as it must.
  applicationObtained.store(true);
  static DesktopApplication application;
  return application;
}

void runMainRunLoop() { posix::mainLoop().run(); }

void armDeadline(double seconds, std::function<void()> expire) {
  posix::callOnOwnThreadAfter(seconds, std::move(expire));
}

namespace linuxplatform {

bool isLocationRun() { return applicationObtained.load(); }

}  // namespace linuxplatform
}  // namespace orvane
