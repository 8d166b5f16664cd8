// When a diagnostic may be written, and how long its line may be, shared by
// every layer's writer so that all of them drop and cut lines by the same
// rule.
#pragma once

namespace orvane::posix {

// True where standard error, open as `descriptor`, takes a diagnostic line
// (at most PIPE_BUF bytes, as note() makes them) in one write now, without
// waiting or tearing; false for a pipe nobody reads, or a closed descriptor.
bool diagnosticWritableNow(int descriptor);

}  // namespace orvane::posix
