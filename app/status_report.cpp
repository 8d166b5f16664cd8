// The status report: the location and notification words, and the run that
// reports them within five seconds.
#include "app/status_report.h"

#include <string>

#include "app/application_shell.h"
#include "app/notification_center.h"
#include "app/report.h"
#include "app/report_lines.h"

namespace orvane {
namespace {

constexpr double notificationAnswerSeconds = 5;

}  // namespace

std::string_view locationWord(AuthorizationStatus status) {
  switch (status) {
    case authorization::notDetermined:
      return "not-determined";
    case authorization::restricted:
    case authorization::denied:
      return "denied";
    default:
      return "granted";
  }
}

std::string_view notificationWord(NotificationAuthorizationStatus status) {
  switch (status) {
    case notificationAuthorization::notDetermined:
      return "not-determined";
    case notificationAuthorization::denied:
      return "denied";
    default:
      return "granted";
  }
}

std::string_view locationState() {
  if (!locationServicesEnabled(RunKind::statusReport).enabled) return "denied";
  return locationWord(createLocationManager(RunKind::statusReport)->authorizationStatus());
}

bool notificationState(std::function<void(std::string_view word)> completion) {
  return getNotificationSettings(
      [completion = std::move(completion)](NotificationAuthorizationStatus status) {
        completion(notificationWord(status));
      });
}

void runStatusReport() {
  const std::string fallback = fallbackLine(locationState());
  exitAfter(notificationAnswerSeconds, fallback);
  // Runs where the platform delivers the answer, possibly on another thread
  // at the very moment the watchdog fires on the main thread: finish() lets
  // only one of them write. The location word is read again, since it may
  // have changed while the settings were on their way.
  const bool asked = notificationState(
      [](std::string_view word) { finish(permissionLine(locationState(), word), 0); });
  // No notification center means no answer will ever come: waiting the five
  // seconds out would tell the caller nothing more.
  if (!asked) finish(fallback, 1);
  runMainRunLoop();
}

}  // namespace orvane
