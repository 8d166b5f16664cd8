// The notification settings from UserNotifications.
#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>

#include <utility>

#include "app/notification_center.h"

namespace orvane {

bool getNotificationSettings(std::function<void(std::int64_t authorizationStatus)> completion) {
  UNUserNotificationCenter* center = nil;
  // Outside an application bundle the center raises instead of answering,
  // which uncaught would abort the process with no report line.
  @try {
    center = [UNUserNotificationCenter currentNotificationCenter];
  } @catch (NSException*) {
    return false;
  }
  if (center == nil) return false;
  [center getNotificationSettingsWithCompletionHandler:^(UNNotificationSettings* settings) {
    completion(static_cast<std::int64_t>(settings.authorizationStatus));
  }];
  return true;
}

}  // namespace orvane
