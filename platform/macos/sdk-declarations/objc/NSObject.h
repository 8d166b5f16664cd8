// The root class and protocol, as documented for the Objective-C runtime.
#pragma once

@class NSString;

typedef signed char BOOL;  // x86-64; arm64 uses bool
#define YES __objc_yes
#define NO __objc_no
#define nil nullptr

typedef long NSInteger;
typedef unsigned long NSUInteger;

@protocol NSObject
@property(readonly, copy) NSString* description;
- (BOOL)isKindOfClass:(Class)aClass;
@end

// The instance variable is the runtime's, and every object begins with it:
// a subclass's own come after it.
__attribute__((objc_root_class))
@interface NSObject<NSObject> {
  Class isa;
}
+ (Class)class;
+ (instancetype)alloc;
+ (instancetype)new;
- (instancetype)init;
@end
