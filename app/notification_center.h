// The notification service as the status report uses it. Each platform layer
// defines this.
#pragma once

#include <cstdint>
#include <functional>

namespace orvane {

// The notification settings' authorization code, a full-width signed integer
// of the platform's. Its codes are not the location service's: 1 alone is a
// refusal.
using NotificationAuthorizationStatus = std::int64_t;

namespace notificationAuthorization {
inline constexpr NotificationAuthorizationStatus notDetermined = 0;
inline constexpr NotificationAuthorizationStatus denied = 1;
inline constexpr NotificationAuthorizationStatus authorized = 2;
// Every other value (3 provisional, 4 ephemeral, and any code a later system
// may add) lets notifications through.
}  // namespace notificationAuthorization

// Asks the process's notification center for its settings. When they
// arrive, `completion` is called once with their authorization status code,
// on a thread of the platform's choosing: not necessarily the main thread,
// and possibly while the main thread is inside a callback of its own, or on
// the calling thread before this returns, where the answer is at hand. It
// may never be called at all.
//
// Returns false, and never calls `completion`, when the process has no
// notification center to ask (on macOS, an executable outside an application
// bundle).
bool getNotificationSettings(
    std::function<void(NotificationAuthorizationStatus authorizationStatus)> completion);

}  // namespace orvane
