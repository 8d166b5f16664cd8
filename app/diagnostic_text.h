// Diagnostic text: a message as it can stand in one line of standard error,
// whatever a peer put in it. Pure functions of their arguments, safe from
// any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::string_view diagnosticPrefix = "[orvane-helper] ";

// `message` as it can stand in one diagnostic line. Messages carry text from
// peers (an error's description from a bus or a framework), and a line break
// in one would end the line early and let the rest pass for a diagnostic of
// the helper's own. So control characters, the Unicode line and paragraph
// separators and the backslash are written as escapes (\n, \t, \x1b,
// \u2028, \\), and a byte that is not part of valid UTF-8 as \xHH.
std::string diagnosticText(std::string_view message);

// The whole diagnostic line for `message`: the prefix, diagnosticText() cut
// where the line would pass `longestBytes` bytes (never inside an escape or
// a character), and a line feed. `longestBytes` must leave room for the
// prefix and the line feed.
std::string diagnosticLine(std::string_view message, std::size_t longestBytes);

}  // namespace orvane
