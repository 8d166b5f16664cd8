// The notification service as the status report uses it. Each platform layer
// defines this.
#pragma once

#include <cstdint>
#include <functional>

namespace orvane {

// Asks the process's notification center for its settings and returns at
// once. When they arrive, `completion` is called once with their
// authorization status code, on a thread of the platform's choosing: not
// necessarily the main thread, and possibly while the main thread is inside a
// callback of its own. It may never be called at all.
//
// Returns false, and never calls `completion`, when the process has no
// notification center to ask (on macOS, an executable outside an application
// bundle).
bool getNotificationSettings(std::function<void(std::int64_t authorizationStatus)> completion);

}  // namespace orvane
