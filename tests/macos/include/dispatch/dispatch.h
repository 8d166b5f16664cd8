// libdispatch as Linux builds it (swift-corelibs-libdispatch, which Debian
// ships in libswiftlang): the symbols the macOS layer and the doubles use,
// declared as its own headers declare them for C++. Unlike macOS, Linux
// makes no dispatch object an Objective-C object, so ARC leaves them alone;
// the main queue and the timer source type are the library's own data.
// The macOS build never sees this file: it uses the SDK's.
#pragma once

#include <stdint.h>
#include <sys/qos.h>

typedef uint64_t dispatch_time_t;
#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)
#define NSEC_PER_SEC 1000000000ull
#define NSEC_PER_MSEC 1000000ull

typedef void (^dispatch_block_t)(void);

// The class hierarchy libdispatch's object.h declares for C++.
typedef struct dispatch_object_s {
 private:
  dispatch_object_s();
  ~dispatch_object_s();
  dispatch_object_s(const dispatch_object_s&);
  void operator=(const dispatch_object_s&);
} * dispatch_object_t;
typedef struct dispatch_queue_s : public dispatch_object_s{} * dispatch_queue_t;
typedef struct dispatch_queue_global_s : public dispatch_queue_s{} * dispatch_queue_global_t;
typedef struct dispatch_queue_main_s : public dispatch_queue_s{} * dispatch_queue_main_t;
typedef struct dispatch_source_s : public dispatch_object_s{} * dispatch_source_t;

typedef const struct dispatch_source_type_s* dispatch_source_type_t;
typedef int dispatch_runloop_handle_t;

extern "C" {
extern struct dispatch_queue_static_s _dispatch_main_q;
extern const struct dispatch_source_type_s _dispatch_source_type_timer;
}

#define DISPATCH_SOURCE_TYPE_TIMER (&_dispatch_source_type_timer)
#define DISPATCH_TIMER_STRICT 0x1

inline dispatch_queue_main_t dispatch_get_main_queue() {
  return reinterpret_cast<dispatch_queue_main_t>(&_dispatch_main_q);
}

extern "C" {
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
dispatch_queue_global_t dispatch_get_global_queue(intptr_t identifier, uintptr_t flags);
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block);
dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle,
                                         uintptr_t mask, dispatch_queue_t queue);
void dispatch_source_set_timer(dispatch_source_t source, dispatch_time_t start, uint64_t interval,
                               uint64_t leeway);
void dispatch_source_set_event_handler(dispatch_source_t source, dispatch_block_t handler);
void dispatch_source_cancel(dispatch_source_t source);
void dispatch_activate(dispatch_object_t object);

// How a run loop serves the main queue on Linux, as CoreFoundation's does:
// the handle is a descriptor that polls readable when blocks wait there, and
// the callback runs them on the calling (main) thread.
dispatch_runloop_handle_t _dispatch_get_main_queue_handle_4CF(void);
void _dispatch_main_queue_callback_4CF(void* message);
}
