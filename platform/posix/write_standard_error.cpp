// Diagnostics straight to their descriptor, for the layers with no
// standard-error handle of their own.
#include <unistd.h>

#include <cerrno>

#include "app/application_shell.h"
#include "platform/posix/standard_error.h"
#include "platform/posix/standard_streams.h"

namespace orvane {

void writeStandardError(std::string_view bytes) {
  const int descriptor = posix::diagnosticDescriptor();
  if (bytes.empty() || !posix::diagnosticWritableNow(descriptor)) return;
  while (write(descriptor, bytes.data(), bytes.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace orvane
