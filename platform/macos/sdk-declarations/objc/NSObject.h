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
@end

__attribute__((objc_root_class))
@interface NSObject<NSObject>
+ (instancetype)alloc;
+ (instancetype)new;
- (instancetype)init;
@end
