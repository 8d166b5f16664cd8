// The permission status report: whether the user has granted the
// application the location permission and the notification permission.
#pragma once

#include <functional>
#include <string_view>

#include "app/notification_center.h"
#include "location/location_services.h"

namespace orvane {

std::string_view locationWord(AuthorizationStatus status);
std::string_view notificationWord(NotificationAuthorizationStatus status);

// The location word as the system says it now: "denied" when location
// services are off, otherwise the word of a fresh manager's status. Safe to
// call from any thread.
std::string_view locationState();

// Asks for the notification settings and returns at once; `completion` gets
// the notification word, once, on a thread of the platform's choosing.
// Returns false when the process has no notification center to ask.
bool notificationState(std::function<void(std::string_view word)> completion);

// Takes the run when the mode is "status". Ends the process with the
// permission line, or with the fallback line after 5 seconds; never returns.
[[noreturn]] void runStatusReport();

}  // namespace orvane
