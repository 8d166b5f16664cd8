// Diagnostics through Foundation's standard-error handle.
#import <Foundation/Foundation.h>

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/application_shell.h"

namespace orvane {
namespace {

// Up to PIPE_BUF bytes, keeping the final line feed, so that the write to a
// pipe that polls writable goes through whole without waiting and never
// tears.
std::string pieceOf(std::string_view bytes) {
  if (bytes.size() <= PIPE_BUF) return std::string(bytes);
  std::string piece(bytes.substr(0, PIPE_BUF - 1));
  piece += '\n';
  return piece;
}

bool writableAtOnce() {
  pollfd standardError{STDERR_FILENO, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&standardError, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready == 1 && (standardError.revents & POLLOUT) != 0;
}

}  // namespace

void writeStandardError(std::string_view bytes) {
  if (bytes.empty()) return;
  // A reader that never reads must not hold up the run: the line is dropped.
  if (!writableAtOnce()) return;
  const std::string piece = pieceOf(bytes);
  NSData* data = [[NSData alloc] initWithBytes:piece.data() length:piece.size()];
  @try {
    [[NSFileHandle fileHandleWithStandardError] writeData:data];
  } @catch (NSException*) {
    // writeData: raises when the write fails, for example on a closed pipe;
    // a diagnostic that cannot be written is dropped.
  }
}

}  // namespace orvane
