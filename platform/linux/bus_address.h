// D-Bus addresses as the helper takes them from its environment.
#pragma once

#include <string>
#include <string_view>

namespace orvane::linuxplatform {

// `address` without the entries that would have libdbus start a program:
// "autolaunch:" starts a bus of its own, "unixexec:" runs a command and
// talks to it. The helper starts nothing that could outlive it. Empty where
// no other entry is left.
std::string withoutLaunchers(std::string_view address);

}  // namespace orvane::linuxplatform
