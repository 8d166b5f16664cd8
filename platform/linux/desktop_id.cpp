// The application's desktop id, read from the property list built into the
// helper (desktop_id.h).
#include "platform/linux/desktop_id.h"

#include <string>

#include "packaging/embedded_identity.h"

namespace orvane::linuxplatform {

const char* desktopId() {
  // libdbus takes a string that ends in a NUL; the list's value ends in
  // "</string>".
  static const std::string identifier(packaging::embeddedBundleIdentifier());
  return identifier.c_str();
}

}  // namespace orvane::linuxplatform
