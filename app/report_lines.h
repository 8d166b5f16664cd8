// The report lines: the one line of JSON text that each run ends with, built
// by joining fixed texts and words (no value can hold a quote or a
// backslash, so nothing is escaped).
#pragma once

#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::string_view deniedLine = R"({"error":"denied"})";
inline constexpr std::string_view timeoutLine = R"({"error":"timeout"})";

std::string fixLine(double latitude, double longitude, double accuracyMetres);
std::string permissionLine(std::string_view locationWord, std::string_view notificationWord);
std::string fallbackLine(std::string_view locationWord);

}  // namespace orvane
