// Diagnostics through a Foundation file handle on their own descriptor, by
// the rule every layer shares: a line standard error cannot take at once is
// dropped, and a long one is cut so that its one write never tears.
#import <Foundation/Foundation.h>

#include <string>

#include "app/application_shell.h"
#include "app/report.h"
#include "platform/posix/standard_error.h"

namespace orvane {

void writeStandardError(std::string_view bytes) {
  const int descriptor = diagnosticDescriptor();
  const std::string piece = posix::diagnosticWritableNow(descriptor, bytes);
  if (piece.empty()) return;
  NSData* data = [[NSData alloc] initWithBytes:piece.data() length:piece.size()];
  // Not fileHandleWithStandardError: descriptor 2 goes nowhere. The handle
  // leaves the descriptor open when it goes.
  NSFileHandle* handle = [[NSFileHandle alloc] initWithFileDescriptor:descriptor closeOnDealloc:NO];
  // A write that fails (a closed descriptor, a reader that has gone) answers
  // NO and is dropped; writeData: alone would raise instead.
  [handle writeData:data error:nil];
}

}  // namespace orvane
