// Diagnostics through a Foundation file handle on their own descriptor, by
// the rule every layer shares: a line standard error cannot take at once is
// dropped.
#import <Foundation/Foundation.h>

#include "app/application_shell.h"
#include "platform/posix/standard_error.h"
#include "platform/posix/standard_streams.h"

namespace orvane {

void writeStandardError(std::string_view bytes) {
  const int descriptor = posix::diagnosticDescriptor();
  if (bytes.empty() || !posix::diagnosticWritableNow(descriptor)) return;
  NSData* data = [[NSData alloc] initWithBytes:bytes.data() length:bytes.size()];
  // Not fileHandleWithStandardError: descriptor 2 goes nowhere. The handle
  // leaves the descriptor open when it goes.
  NSFileHandle* handle = [[NSFileHandle alloc] initWithFileDescriptor:descriptor closeOnDealloc:NO];
  // A write that fails (a closed descriptor, a reader that has gone) answers
  // NO and is dropped; writeData: alone would raise instead.
  [handle writeData:data error:nil];
}

}  // namespace orvane
