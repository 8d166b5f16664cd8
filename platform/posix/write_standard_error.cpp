// Diagnostics straight to their descriptor, for the layers with no
// standard-error handle of their own.
#include <unistd.h>

#include <cerrno>

#include "app/application_shell.h"
#include "app/report.h"
#include "platform/posix/standard_error.h"

namespace orvane {

void writeStandardError(std::string_view bytes) {
  const int descriptor = diagnosticDescriptor();
  const std::string piece = posix::diagnosticWritableNow(descriptor, bytes);
  if (piece.empty()) return;
  while (write(descriptor, piece.data(), piece.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace orvane
