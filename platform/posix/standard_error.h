// What a diagnostic write may hand to standard error, shared by every layer's
// writer so that all of them drop and cut lines by the same rule.
#pragma once

#include <string>
#include <string_view>

namespace orvane::posix {

// The bytes of `line` that standard error, open as `descriptor`, can take
// now in one write that neither waits nor tears: empty when it cannot take a
// write at once (a pipe nobody reads, or a closed descriptor), and otherwise
// the line, cut to PIPE_BUF bytes that keep its final line feed where it is
// longer.
std::string diagnosticWritableNow(int descriptor, std::string_view line);

}  // namespace orvane::posix
