// The freedesktop notification service has no consent model: any program in
// the session may post, and nothing keeps an answer per application. So
// there is never a refusal to report, nor a question still open, and the
// settings always say "authorized".
#include <thread>

#include "app/notification_center.h"

namespace orvane {
namespace {

// The notification service's code for permission.
constexpr std::int64_t authorized = 2;

}  // namespace

bool getNotificationSettings(std::function<void(std::int64_t authorizationStatus)> completion) {
  // Answered from a thread of its own, as the notification services that do
  // ask the user answer.
  std::thread([completion = std::move(completion)] { completion(authorized); }).detach();
  return true;
}

}  // namespace orvane
