// The libdispatch symbols the backend uses, declared from Apple's Dispatch
// reference (dispatch_time, dispatch_get_main_queue, dispatch_get_global_queue,
// dispatch_async, dispatch_source_create, dispatch_source_set_timer,
// dispatch_source_set_event_handler, dispatch_source_cancel,
// dispatch_activate, DISPATCH_TIMER_STRICT) and the quality-of-service class
// it takes (qos_class_t, of the system's sys/qos.h). Under ARC, dispatch
// objects are Objective-C objects.
#pragma once

#import <objc/NSObject.h>

#include <stdint.h>

typedef uint64_t dispatch_time_t;
#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)
#define NSEC_PER_SEC 1000000000ull
#define NSEC_PER_MSEC 1000000ull

typedef void (^dispatch_block_t)(void);

@protocol OS_dispatch_object <NSObject>
@end
typedef NSObject<OS_dispatch_object>* dispatch_object_t;

@protocol OS_dispatch_queue <OS_dispatch_object>
@end
typedef NSObject<OS_dispatch_queue>* dispatch_queue_t;

// A concurrent queue whose work runs on the threads of a global pool.
@protocol OS_dispatch_queue_global <OS_dispatch_queue>
@end
typedef NSObject<OS_dispatch_queue_global>* dispatch_queue_global_t;

typedef enum : unsigned int {
  QOS_CLASS_USER_INTERACTIVE = 0x21,
  QOS_CLASS_USER_INITIATED = 0x19,
  QOS_CLASS_DEFAULT = 0x15,
  QOS_CLASS_UTILITY = 0x11,
  QOS_CLASS_BACKGROUND = 0x09,
  QOS_CLASS_UNSPECIFIED = 0x00,
} qos_class_t;

@protocol OS_dispatch_source <OS_dispatch_object>
@end
typedef NSObject<OS_dispatch_source>* dispatch_source_t;

typedef const struct dispatch_source_type_s* dispatch_source_type_t;
typedef unsigned long dispatch_source_timer_flags_t;

extern "C" {
// The reference names DISPATCH_SOURCE_TYPE_TIMER, a dispatch_source_type_t,
// without saying what stands behind it; an object of that type does here.
extern const struct dispatch_source_type_s orvaneDeclaredTimerSourceType;
}
#define DISPATCH_SOURCE_TYPE_TIMER (&orvaneDeclaredTimerSourceType)
// The system keeps to the timer's leeway even when it is smaller than the
// default one.
#define DISPATCH_TIMER_STRICT 0x1

extern "C" {
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
dispatch_queue_t dispatch_get_main_queue(void);
// identifier: a quality-of-service class; flags: reserved, pass 0.
dispatch_queue_global_t dispatch_get_global_queue(intptr_t identifier, uintptr_t flags);
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);

// Sources are created inactive; dispatch_activate starts them (macOS 10.12).
dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle,
                                         uintptr_t mask, dispatch_queue_t queue);
// interval DISPATCH_TIME_FOREVER: a one-shot timer. leeway: how long, in
// nanoseconds, the system may defer the timer.
void dispatch_source_set_timer(dispatch_source_t source, dispatch_time_t start, uint64_t interval,
                               uint64_t leeway);
void dispatch_source_set_event_handler(dispatch_source_t source, dispatch_block_t handler);
void dispatch_source_cancel(dispatch_source_t source);
void dispatch_activate(dispatch_object_t object);
}
