// Number formatting and reading in the C locale, whatever locale the process
// has been switched to. Safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// printf-style formatting of one double with a format such as "%.7f" or "%g";
// the decimal point is always ".".
std::string formatDouble(const char* format, double value);

// Like formatDouble, for a whole format with several doubles.
std::string formatDoubles(const char* format, double first, double second, double third);

// Reads `text` as C's strtod does in the C locale. Returns a value only when
// the text is not empty, does not start with white space and is consumed
// whole. A magnitude beyond the range of a double reads as infinity.
std::optional<double> readDouble(std::string_view text);

// Reads `text` as C's strtoll does in base 10, with the same rules as
// readDouble; a value outside the 64-bit range does not read.
std::optional<long long> readInteger(std::string_view text);

}  // namespace orvane
