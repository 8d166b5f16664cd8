// The Foundation classes the macOS layer uses, as Apple's Foundation
// reference describes them, and no more.
#import <Foundation/Foundation.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "tests/macos/doubles/doubles.h"
#include "tests/macos/doubles/objfw_runtime.h"
#include "tests/macos/doubles/world.h"

using orvane::macos::doubles::trace;

// Every other string: its bytes, UTF-8, kept whole.
@interface OrvaneString : NSString
@end

@implementation OrvaneString {
  std::string _bytes;
}

- (instancetype)initWithBytes:(std::string_view)bytes {
  if ((self = [super init])) _bytes = bytes;
  return self;
}

- (const char*)UTF8String {
  return _bytes.c_str();
}

@end

@implementation NSString

+ (NSString*)orvane_stringWithBytes:(std::string_view)bytes {
  return [[OrvaneString alloc] initWithBytes:bytes];
}

- (const char*)UTF8String {
  return "";
}

- (BOOL)isEqualToString:(NSString*)aString {
  return aString != nil && std::strcmp(self.UTF8String, aString.UTF8String) == 0;
}

- (id)copyWithZone:(NSZone*)zone {
  return self;
}

@end

@implementation NSArray {
  std::vector<id> _objects;
}

+ (NSArray*)orvane_arrayWithObjects:(const std::vector<id>&)objects {
  NSArray* array = [[NSArray alloc] init];
  array->_objects = objects;
  return array;
}

- (NSUInteger)count {
  return _objects.size();
}

// All the objects in one go: the array never changes.
- (NSUInteger)countByEnumeratingWithState:(NSFastEnumerationState*)state
                                  objects:(id __unsafe_unretained[])buffer
                                    count:(NSUInteger)len {
  if (state->state != 0) return 0;
  state->state = 1;
  state->itemsPtr = reinterpret_cast<id __unsafe_unretained*>(_objects.data());
  state->mutationsPtr = &state->extra[0];
  return _objects.size();
}

@end

@implementation NSData {
  std::string _bytes;
}

- (instancetype)initWithBytes:(const void*)bytes length:(NSUInteger)length {
  if ((self = [super init])) _bytes.assign(static_cast<const char*>(bytes), length);
  return self;
}

- (std::string_view)orvane_bytes {
  return _bytes;
}

@end

// A moment of the calendar clock, as seconds since 1970.
@implementation NSDate {
  NSTimeInterval _sinceEpoch;
}

+ (NSDate*)dateWithTimeIntervalSince1970:(NSTimeInterval)seconds {
  NSDate* date = [[NSDate alloc] init];
  date->_sinceEpoch = seconds;
  return date;
}

+ (instancetype)date {
  using Seconds = std::chrono::duration<double>;
  return
      [self dateWithTimeIntervalSince1970:std::chrono::duration_cast<Seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count()];
}

+ (NSDate*)distantFuture {
  // Apple's: the first moment of the year 4001.
  return [self dateWithTimeIntervalSince1970:64092211200.0];
}

- (NSTimeInterval)timeIntervalSince1970 {
  return _sinceEpoch;
}

@end

@implementation NSError {
  NSString* _domain;
  NSInteger _code;
}

+ (instancetype)errorWithDomain:(NSErrorDomain)domain code:(NSInteger)code userInfo:(id)userInfo {
  NSError* error = [[self alloc] init];
  error->_domain = domain;
  error->_code = code;
  return error;
}

- (NSErrorDomain)domain {
  return _domain;
}

- (NSInteger)code {
  return _code;
}

// Apple's adds the user information; the scenario format gives the
// description as exactly this.
- (NSString*)description {
  return [NSString orvane_stringWithBytes:"Error Domain=" + std::string(_domain.UTF8String) +
                                          " Code=" + std::to_string(_code)];
}

@end

@implementation NSURL {
  NSString* _path;
}

- (instancetype)initWithPath:(NSString*)path {
  if ((self = [super init])) _path = path;
  return self;
}

// The part of the last path component after its last period, without it; an
// empty string where there is none.
- (NSString*)pathExtension {
  const std::string path = _path.UTF8String;
  const std::string last = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = last.find_last_of('.');
  return
      [NSString orvane_stringWithBytes:dot == std::string::npos || dot == 0 ? std::string()
                                                                            : last.substr(dot + 1)];
}

@end

@interface NSBundle ()
- (instancetype)initForExecutable;
@end

// The NSBundle reference, mainBundle: "the bundle object that contains the
// current executable". For an executable in an application's
// Contents/MacOS, the application; for any other, the folder it lies in.
// CoreFoundation takes the executable's path from CFProcessPath where the
// environment sets it.
@implementation NSBundle {
  NSURL* _bundleURL;
}

+ (NSBundle*)mainBundle {
  static NSBundle* main = [[NSBundle alloc] initForExecutable];
  return main;
}

- (instancetype)initForExecutable {
  if (!(self = [super init])) return nil;
  std::string executable;
  if (const char* given = std::getenv("CFProcessPath"); given != nullptr && *given != '\0') {
    executable = given;
  } else {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) executable.assign(path, static_cast<std::size_t>(length));
  }
  std::string folder = executable.substr(0, executable.find_last_of('/'));
  constexpr std::string_view insideAnApplication = "/Contents/MacOS";
  if (folder.ends_with(insideAnApplication)) {
    const std::string application = folder.substr(0, folder.size() - insideAnApplication.size());
    if (application.ends_with(".app")) folder = application;
  }
  _bundleURL = [[NSURL alloc] initWithPath:[NSString orvane_stringWithBytes:folder]];
  return self;
}

- (NSURL*)bundleURL {
  return _bundleURL;
}

@end

@implementation NSException {
  NSString* _name;
  NSString* _reason;
}

+ (NSException*)exceptionWithName:(NSExceptionName)name
                           reason:(NSString*)reason
                         userInfo:(id)userInfo {
  NSException* exception = [[self alloc] init];
  exception->_name = name;
  exception->_reason = reason;
  return exception;
}

- (void)raise {
  @throw self;
}

- (NSExceptionName)name {
  return _name;
}

- (NSString*)reason {
  return _reason;
}

@end

namespace {

NSUncaughtExceptionHandler* uncaughtExceptionHandler = nullptr;

void handOnUncaughtException(id exception) { uncaughtExceptionHandler(exception); }

}  // namespace

// The runtime calls its handler with an exception that nothing caught, before
// it aborts.
void NSSetUncaughtExceptionHandler(NSUncaughtExceptionHandler* handler) {
  uncaughtExceptionHandler = handler;
  objc_setUncaughtExceptionHandler(handler != nullptr ? &handOnUncaughtException : nullptr);
}

@implementation NSFileHandle {
  int _descriptor;
}

- (instancetype)initWithFileDescriptor:(int)fd closeOnDealloc:(BOOL)closeopt {
  if ((self = [super init])) _descriptor = fd;
  return self;
}

// One write, as the handle makes it; a failure answers NO and never raises.
- (BOOL)writeData:(NSData*)data error:(NSError**)error {
  const std::string_view bytes = [data orvane_bytes];
  ssize_t written;
  do {
    written = write(_descriptor, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  if (written >= 0) return YES;
  if (error != nullptr) {
    *error = [NSError errorWithDomain:@"NSPOSIXErrorDomain" code:errno userInfo:nil];
  }
  return NO;
}

@end

@implementation NSPort
+ (NSPort*)port {
  return [[NSPort alloc] init];
}
@end

NSRunLoopMode const NSDefaultRunLoopMode = @"kCFRunLoopDefaultMode";

@implementation NSRunLoop {
  std::set<std::string> _modesWithASource;
}

+ (NSRunLoop*)mainRunLoop {
  static NSRunLoop* main = [[NSRunLoop alloc] init];
  return main;
}

- (void)addPort:(NSPort*)aPort forMode:(NSRunLoopMode)mode {
  _modesWithASource.insert(mode.UTF8String);
}

// The NSRunLoop reference, runMode:beforeDate:: with no input source or
// timer attached in the mode it exits at once and answers NO. The layer asks
// only until the distant future, and nothing ever sends to its port, so the
// loop then serves the main queue, and the scenario's events, until the
// process ends.
- (BOOL)runMode:(NSRunLoopMode)mode beforeDate:(NSDate*)limitDate {
  trace("runLoopRun");
  if (!_modesWithASource.contains(mode.UTF8String)) return NO;
  orvane::macos::doubles::mainRunLoop().run();
}

@end

@implementation NSProcessInfo

+ (NSProcessInfo*)processInfo {
  static NSProcessInfo* info = [[NSProcessInfo alloc] init];
  return info;
}

- (id<NSObject>)beginActivityWithOptions:(NSActivityOptions)options reason:(NSString*)reason {
  return [[NSObject alloc] init];
}

@end
