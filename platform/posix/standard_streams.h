// The process's standard descriptors as the helper needs them: none closed,
// writes to a reader that has gone failing instead of killing the process,
// and the diagnostics on a descriptor of their own.
#pragma once

namespace orvane::posix {

// Makes writes to a reader that has gone fail instead of killing the process,
// puts /dev/null behind any of descriptors 0, 1 and 2 that is closed, so
// that a descriptor the process opens later can never stand in for standard
// output and receive the report line, and the first time it runs moves the
// diagnostics to a descriptor of their own and sends descriptor 2 to
// /dev/null, so that nothing a library writes there reaches the caller. Each
// platform's main() calls it first, before it opens a file or starts a
// framework.
void prepareStandardStreams();

// Where diagnostics are written: a duplicate of the standard error the
// process was started with, close-on-exec, once prepareStandardStreams() has
// run; descriptor 2 before that.
int diagnosticDescriptor();

}  // namespace orvane::posix
