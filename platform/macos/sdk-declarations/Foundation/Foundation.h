// The Foundation classes the backend uses, declared from Apple's Foundation
// reference.
#pragma once

#import <objc/NSObject.h>

#include <stdint.h>

#define NS_ENUM(_type, _name) \
  enum _name : _type _name;   \
  enum _name : _type
// As the SDK defines it for C++: the type is the integer, so that options
// combine without a cast.
#define NS_OPTIONS(_type, _name) \
  _type _name;                   \
  enum : _type
#define NS_RETURNS_INNER_POINTER __attribute__((objc_returns_inner_pointer))

typedef double NSTimeInterval;

typedef struct {
  unsigned long state;
  id __unsafe_unretained* itemsPtr;
  unsigned long* mutationsPtr;
  unsigned long extra[5];
} NSFastEnumerationState;

@protocol NSFastEnumeration
- (NSUInteger)countByEnumeratingWithState:(NSFastEnumerationState*)state
                                  objects:(id __unsafe_unretained[])buffer
                                    count:(NSUInteger)len;
@end

typedef struct _NSZone NSZone;

@protocol NSCopying
- (id)copyWithZone:(NSZone*)zone;
@end

@interface NSString : NSObject <NSCopying>
@property(readonly) const char* UTF8String NS_RETURNS_INNER_POINTER;
- (BOOL)isEqualToString:(NSString*)aString;
@end

@interface NSArray<__covariant ObjectType> : NSObject <NSFastEnumeration>
@property(readonly) NSUInteger count;
@end

@interface NSData : NSObject
- (instancetype)initWithBytes:(const void*)bytes length:(NSUInteger)length;
@end

@interface NSDate : NSObject
+ (instancetype)date;
@property(class, readonly, copy) NSDate* distantFuture;
@property(readonly) NSTimeInterval timeIntervalSince1970;
@end

typedef NSString* NSErrorDomain;

@interface NSError : NSObject
@property(readonly, copy) NSErrorDomain domain;
@property(readonly) NSInteger code;
@end

@interface NSURL : NSObject
// nil when the URL has no path.
@property(readonly, copy) NSString* pathExtension;
@end

@interface NSBundle : NSObject
// For an executable in an application's Contents/MacOS, the application; for
// a command-line tool, the folder that holds it.
@property(class, readonly, strong) NSBundle* mainBundle;
@property(readonly, copy) NSURL* bundleURL;
@end

typedef NSString* NSExceptionName;

@interface NSException : NSObject
@property(readonly, copy) NSExceptionName name;
@property(readonly, copy) NSString* reason;
@end

// The uncaught exception handler: called with an Objective-C exception that
// nothing caught, for last-minute work before the program terminates.
typedef void NSUncaughtExceptionHandler(NSException* exception);
extern "C" void NSSetUncaughtExceptionHandler(NSUncaughtExceptionHandler* handler);

@interface NSFileHandle : NSObject
// closeopt NO: the descriptor stays open when the handle goes.
- (instancetype)initWithFileDescriptor:(int)fd closeOnDealloc:(BOOL)closeopt;
// macOS 10.15 and later. Answers NO, and sets *error where error is not NULL,
// when the write fails; unlike writeData: it never raises.
- (BOOL)writeData:(NSData*)data error:(NSError**)error;
@end

@interface NSPort : NSObject
// On macOS, a Mach port that can both send and receive.
+ (NSPort*)port;
@end

typedef NSString* NSRunLoopMode;
extern "C" NSRunLoopMode const NSDefaultRunLoopMode;

@interface NSRunLoop : NSObject
@property(class, readonly, strong) NSRunLoop* mainRunLoop;
- (void)addPort:(NSPort*)aPort forMode:(NSRunLoopMode)mode;
// NO, at once, when no input source or timer is attached in that mode.
- (BOOL)runMode:(NSRunLoopMode)mode beforeDate:(NSDate*)limitDate;
@end

typedef NS_OPTIONS(uint64_t, NSActivityOptions) {
  NSActivityIdleSystemSleepDisabled = (1ULL << 20),
  NSActivityUserInitiated = (0x00FFFFFFULL | NSActivityIdleSystemSleepDisabled),
  NSActivityUserInitiatedAllowingIdleSystemSleep = (NSActivityUserInitiated &
                                                    ~NSActivityIdleSystemSleepDisabled),
};

@interface NSProcessInfo : NSObject
@property(class, readonly, strong) NSProcessInfo* processInfo;
// The activity lasts until the returned object is passed to endActivity:.
- (id<NSObject>)beginActivityWithOptions:(NSActivityOptions)options reason:(NSString*)reason;
@end
