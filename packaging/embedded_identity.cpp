#include "packaging/embedded_identity.h"

#include <cstdint>

// Bounds of the list in the executable (info_plist_section.cpp).
extern "C" const char orvane_info_plist_begin[];
extern "C" const char orvane_info_plist_end[];

namespace orvane::packaging {
namespace {

// What XML counts as white space between elements.
constexpr std::string_view space = " \t\r\n";

}  // namespace

std::string_view bundleIdentifierIn(std::string_view list) {
  constexpr std::string_view key = "<key>CFBundleIdentifier</key>";
  constexpr std::string_view open = "<string>";
  constexpr std::string_view close = "</string>";
  const std::size_t keyAt = list.find(key);
  if (keyAt == std::string_view::npos) return {};
  list.remove_prefix(keyAt + key.size());
  const std::size_t valueAt = list.find_first_not_of(space);
  if (valueAt == std::string_view::npos || list.substr(valueAt, open.size()) != open) return {};
  list.remove_prefix(valueAt + open.size());
  const std::size_t end = list.find(close);
  if (end == std::string_view::npos) return {};
  return list.substr(0, end);
}

std::string_view embeddedBundleIdentifier() {
  // Two symbols of one section, which the compiler cannot see as one array.
  const auto size = reinterpret_cast<std::uintptr_t>(orvane_info_plist_end) -
                    reinterpret_cast<std::uintptr_t>(orvane_info_plist_begin);
  static const std::string_view identifier =
      bundleIdentifierIn(std::string_view(orvane_info_plist_begin, size));
  return identifier;
}

}  // namespace orvane::packaging
