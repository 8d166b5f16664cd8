// The UserNotifications classes the macOS layer uses, as Apple's User
// Notifications reference describes them: getNotificationSettings's
// completion handler runs once, on a queue of the service's (a global queue
// here), or, where the scenario says so, never.
#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>
#include <dispatch/dispatch.h>

#include <cstdint>

#include "tests/macos/doubles/doubles.h"
#include "tests/macos/doubles/world.h"

using orvane::macos::doubles::Fault;
using orvane::macos::doubles::trace;
using orvane::macos::doubles::world;

@implementation UNNotificationSettings {
  std::int64_t _authorizationStatus;
}

- (instancetype)initWithAuthorizationStatus:(std::int64_t)status {
  if ((self = [super init])) _authorizationStatus = status;
  return self;
}

- (UNAuthorizationStatus)authorizationStatus {
  if (world().fault == Fault::raiseOnNotificationQueue) {
    orvane::macos::doubles::raiseException(
        "NSInternalInconsistencyException",
        "raised by the UserNotifications double on the notification queue");
  }
  return static_cast<UNAuthorizationStatus>(_authorizationStatus);
}

@end

@implementation UNUserNotificationCenter

+ (UNUserNotificationCenter*)currentNotificationCenter {
  static UNUserNotificationCenter* center = [[UNUserNotificationCenter alloc] init];
  return center;
}

- (void)getNotificationSettingsWithCompletionHandler:
    (void (^)(UNNotificationSettings* settings))completionHandler {
  trace("getNotificationSettings");
  const orvane::standin::NotificationAnswer answer = world().scenario.notifications;
  if (!answer.after) return;  // the settings never arrive
  UNNotificationSettings* settings =
      [[UNNotificationSettings alloc] initWithAuthorizationStatus:answer.status];
  const auto delay = static_cast<std::int64_t>(orvane::posix::durationOf(*answer.after) /
                                               std::chrono::nanoseconds(1));
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, delay),
                 dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0), ^{
                   completionHandler(settings);
                 });
}

@end
