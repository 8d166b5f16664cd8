// The notification settings from UserNotifications.
#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>
#include <dispatch/dispatch.h>

#include <utility>

#include "app/notification_center.h"

namespace orvane {
namespace {

// The notification center exists only for an application: outside an
// application bundle +currentNotificationCenter raises, inside a dispatch_once
// block whose own handler ends the process before any @catch of ours could
// run. So the question is asked only from inside an application bundle. The
// bundle identifier is no test: the list built into the executable gives a
// bare executable one too.
bool insideAnApplicationBundle() {
  // For an executable in Contents/MacOS the main bundle is the enclosing
  // application; for any other executable it is the folder it lies in.
  NSString* extension = [NSBundle mainBundle].bundleURL.pathExtension;
  return extension != nil && [extension isEqualToString:@"app"];
}

}  // namespace

bool getNotificationSettings(std::function<void(std::int64_t authorizationStatus)> completion) {
  if (!insideAnApplicationBundle()) return false;
  UNUserNotificationCenter* center = [UNUserNotificationCenter currentNotificationCenter];
  if (center == nil) return false;
  [center getNotificationSettingsWithCompletionHandler:^(UNNotificationSettings* settings) {
    const auto status = static_cast<std::int64_t>(settings.authorizationStatus);
    // The handler runs on a queue of the service's. Whatever the completion
    // does next, reading the location permission among it, belongs on the
    // main thread, where CoreLocation's managers live. The watchdog fires
    // off the main thread, so a completion held up there still ends within
    // the bound, and finish() lets only the first of the two write.
    dispatch_async(dispatch_get_main_queue(), ^{
      completion(status);
    });
  }];
  return true;
}

}  // namespace orvane
