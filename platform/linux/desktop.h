// Which desktop the process runs in, as the session tells its programs.
#pragma once

#include <string>
#include <string_view>

namespace orvane::linuxplatform {

// XDG_CURRENT_DESKTOP, or empty where it is not set.
std::string currentDesktop();

// True where `desktops`, a list as XDG_CURRENT_DESKTOP holds it ("GNOME",
// "ubuntu:GNOME"), names GNOME, in any case, as the portal compares them.
bool isGnomeDesktop(std::string_view desktops);

}  // namespace orvane::linuxplatform
