// The application shell on a Linux desktop: the process has no window, so
// there is no presence to hide, and the main loop is the POSIX one.
#include "app/application_shell.h"
#include "platform/posix/deadline.h"
#include "platform/posix/main_loop.h"

namespace orvane {
namespace {

class DesktopApplication final : public Application {
 public:
  // A process without windows shows in no dock or task bar already.
  void setActivationPolicy(int) override {}
  void run() override { posix::mainLoop().run(); }
};

}  // namespace

Application& sharedApplication() {
  static DesktopApplication application;
  return application;
}

void runMainRunLoop() { posix::mainLoop().run(); }

void armDeadline(double seconds, std::function<void()> expire) {
  posix::callAtDeadline(seconds, std::move(expire));
}
}  // namespace orvane
