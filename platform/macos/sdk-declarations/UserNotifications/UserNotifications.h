// The UserNotifications symbols the backend uses, declared from Apple's User
// Notifications reference.
#pragma once

#import <Foundation/Foundation.h>

typedef NS_ENUM(NSInteger, UNAuthorizationStatus) {
  UNAuthorizationStatusNotDetermined = 0,
  UNAuthorizationStatusDenied = 1,
  UNAuthorizationStatusAuthorized = 2,
  UNAuthorizationStatusProvisional = 3,
};

@interface UNNotificationSettings : NSObject
@property(readonly, nonatomic) UNAuthorizationStatus authorizationStatus;
@end

@interface UNUserNotificationCenter : NSObject
// Raises an exception when the process is not inside an application bundle.
+ (UNUserNotificationCenter*)currentNotificationCenter;
// Calls the handler once, on a queue of the service's choosing.
- (void)getNotificationSettingsWithCompletionHandler:
    (void (^)(UNNotificationSettings* settings))completionHandler;
@end
