// The libdispatch symbols the backend uses, declared from Apple's Dispatch
// reference. Under ARC, dispatch objects are Objective-C objects.
#pragma once

#import <objc/NSObject.h>

#include <stdint.h>

typedef uint64_t dispatch_time_t;
#define DISPATCH_TIME_NOW (0ull)
#define NSEC_PER_SEC 1000000000ull

typedef void (^dispatch_block_t)(void);

@protocol OS_dispatch_queue <NSObject>
@end
typedef NSObject<OS_dispatch_queue>* dispatch_queue_t;

extern "C" {
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
dispatch_queue_t dispatch_get_main_queue(void);
void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block);
}
