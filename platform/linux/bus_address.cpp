// D-Bus addresses as the helper takes them from its environment
// (bus_address.h).
#include "platform/linux/bus_address.h"

#include <algorithm>

namespace orvane::linuxplatform {

std::string withoutLaunchers(std::string_view address) {
  // Entries are separated by semicolons, which values can only carry
  // escaped; each entry names its transport before the first colon.
  std::string kept;
  while (!address.empty()) {
    const std::size_t end = std::min(address.find(';'), address.size());
    const std::string_view entry = address.substr(0, end);
    address.remove_prefix(std::min(end + 1, address.size()));
    const std::string_view transport = entry.substr(0, entry.find(':'));
    if (entry.empty() || transport == "autolaunch" || transport == "unixexec") continue;
    if (!kept.empty()) kept += ';';
    kept += entry;
  }
  return kept;
}

}  // namespace orvane::linuxplatform
