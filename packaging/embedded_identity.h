// The application's identifier as the property list built into this
// executable holds it, for the code that must name the application to the
// system itself (on Linux, GeoClue's desktop id). The list is read where it
// lies in the running executable, so a helper stamped with another
// identifier after the build names that one.
#pragma once

#include <string_view>

namespace orvane::packaging {

// The value of the list's CFBundleIdentifier, or "" where the list has no
// such string.
std::string_view bundleIdentifierIn(std::string_view propertyList);

// bundleIdentifierIn() of the list built into this executable.
std::string_view embeddedBundleIdentifier();

}  // namespace orvane::packaging
