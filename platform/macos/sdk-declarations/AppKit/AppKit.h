// The AppKit symbols the backend uses, declared from Apple's AppKit reference.
#pragma once

#import <Foundation/Foundation.h>

typedef NS_ENUM(NSInteger, NSApplicationActivationPolicy) {
  NSApplicationActivationPolicyRegular = 0,
  NSApplicationActivationPolicyAccessory = 1,
  NSApplicationActivationPolicyProhibited = 2,
};

@interface NSResponder : NSObject
@end

@class NSApplication;

@protocol NSApplicationDelegate <NSObject>
@optional
// macOS 12 and later: YES when the app supports secure state restoration.
- (BOOL)applicationSupportsSecureRestorableState:(NSApplication*)app;
@end

@interface NSApplication : NSResponder
@property(class, readonly, strong) __kindof NSApplication* sharedApplication;
// Held weakly.
@property(weak) id<NSApplicationDelegate> delegate;
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
- (void)run;
// Logs an exception that the event loop caught; an override sees every one.
- (void)reportException:(NSException*)exception;
@end
