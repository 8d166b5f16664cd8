// Which desktop the process runs in, as the session tells its programs
// (desktop.h).
#include "platform/linux/desktop.h"

#include <algorithm>
#include <cstdlib>

namespace orvane::linuxplatform {

std::string currentDesktop() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  return desktops != nullptr ? desktops : "";
}

bool isGnomeDesktop(std::string_view desktops) {
  while (!desktops.empty()) {
    const std::size_t end = std::min(desktops.find(':'), desktops.size());
    const std::string_view name = desktops.substr(0, end);
    desktops.remove_prefix(std::min(end + 1, desktops.size()));
    constexpr std::string_view gnome = "gnome";
    if (name.size() == gnome.size() &&
        std::equal(name.begin(), name.end(), gnome.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        })) {
      return true;
    }
  }
  return false;
}

}  // namespace orvane::linuxplatform
