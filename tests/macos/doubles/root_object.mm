// The root class, NSObject, on ObjFW's runtime: allocation, reference
// counting and weak references, which ARC's entry points in the runtime ask
// of every object by message. Built without ARC, since it implements what
// ARC calls. Apple documents the semantics (NSObject, "Advanced Memory
// Management Programming Guide"); the layout is the runtime's.
#import <Foundation/Foundation.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/macos/doubles/doubles.h"
#include "tests/macos/doubles/objfw_runtime.h"

namespace {

// The retain count lives in front of the object, where no instance variable
// of any subclass can reach it.
struct alignas(16) Header {
  std::atomic<long> references{1};
};

Header* headerOf(id object) {
  return reinterpret_cast<Header*>(reinterpret_cast<char*>(object) - sizeof(Header));
}

}  // namespace

@implementation NSObject

// Class objects are never allocated, and live as long as the process.
+ (id)retain {
  return self;
}

+ (void)release {
}

+ (id)autorelease {
  return self;
}

+ (instancetype)alloc {
  void* memory = std::calloc(1, sizeof(Header) + class_getInstanceSize(self));
  if (memory == nullptr) return nil;
  new (memory) Header;
  return objc_constructInstance(self, static_cast<char*>(memory) + sizeof(Header));
}

+ (instancetype)new {
  return [[self alloc] init];
}

+ (Class)class {
  return self;
}

- (instancetype)init {
  return self;
}

- (instancetype)retain {
  headerOf(self)->references.fetch_add(1, std::memory_order_relaxed);
  return self;
}

- (void)release {
  if (headerOf(self)->references.fetch_sub(1, std::memory_order_acq_rel) == 1) [self dealloc];
}

- (instancetype)autorelease {
  return _objc_rootAutorelease(self);
}

- (void)dealloc {
  // Clears the weak references to the object and runs its subclasses'
  // destruction of their instance variables.
  void* bytes = objc_destructInstance(self);
  Header* header = reinterpret_cast<Header*>(static_cast<char*>(bytes) - sizeof(Header));
  header->~Header();
  std::free(header);
}

// Asked by the runtime before it stores a weak reference, and before it
// hands one out: an object whose last reference has gone is never revived.
- (BOOL)allowsWeakReference {
  return headerOf(self)->references.load() > 0;
}

- (BOOL)retainWeakReference {
  std::atomic<long>& references = headerOf(self)->references;
  long count = references.load();
  while (count > 0) {
    if (references.compare_exchange_weak(count, count + 1)) return YES;
  }
  return NO;
}

- (BOOL)isKindOfClass:(Class)aClass {
  for (Class kind = object_getClass(self); kind != nil; kind = class_getSuperclass(kind)) {
    if (kind == aClass) return YES;
  }
  return NO;
}

- (NSString*)description {
  return [NSString orvane_stringWithBytes:class_getName(object_getClass(self))];
}

@end

// What the compiler makes of every @"..." literal: the runtime finds the
// class by this name and these instance variables behind its isa. Such a
// string lives as long as the process, with no retain count to keep.
@interface NSConstantString : NSString {
  const char* _bytes;
  unsigned int _length;
}
@end

@implementation NSConstantString

- (instancetype)retain {
  return self;
}

- (void)release {
}

- (instancetype)autorelease {
  return self;
}

- (const char*)UTF8String {
  return _bytes;
}

@end
