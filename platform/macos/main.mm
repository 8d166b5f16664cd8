#import <Foundation/Foundation.h>

#include "app/entry.h"

int main(int argc, char** argv) {
  // The run ends inside the entry with an exit, so the pool is never drained;
  // it is there for the objects created before the event loop starts.
  @autoreleasepool {
    return orvane::entry(argc, argv);
  }
}
