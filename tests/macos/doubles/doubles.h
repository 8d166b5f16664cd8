// What the doubles of Apple's frameworks say to one another: the ways they
// make each other's objects, which Apple's classes have too but the macOS
// layer does not use, so that its declarations leave them out.
#pragma once

#import <CoreLocation/CoreLocation.h>
#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>

#include <cstdint>
#include <string_view>
#include <vector>

@interface NSString (OrvaneDoubles)
+ (NSString*)orvane_stringWithBytes:(std::string_view)bytes;
@end

@interface NSArray (OrvaneDoubles)
+ (NSArray*)orvane_arrayWithObjects:(const std::vector<id>&)objects;
@end

@interface NSData (OrvaneDoubles)
- (std::string_view)orvane_bytes;
@end

@interface NSURL (OrvaneDoubles)
- (instancetype)initWithPath:(NSString*)path;
@end

@interface NSDate (OrvaneDoubles)
+ (NSDate*)dateWithTimeIntervalSince1970:(NSTimeInterval)seconds;
@end

@interface NSError (OrvaneDoubles)
+ (instancetype)errorWithDomain:(NSErrorDomain)domain code:(NSInteger)code userInfo:(id)userInfo;
@end

@interface NSException (OrvaneDoubles)
+ (NSException*)exceptionWithName:(NSExceptionName)name
                           reason:(NSString*)reason
                         userInfo:(id)userInfo;
- (void)raise;
@end

@interface CLLocation (OrvaneDoubles)
- (instancetype)initWithLatitude:(double)latitude
                       longitude:(double)longitude
                        accuracy:(double)accuracy
                       timestamp:(NSDate*)timestamp;
@end

@interface UNNotificationSettings (OrvaneDoubles)
- (instancetype)initWithAuthorizationStatus:(std::int64_t)status;
@end
