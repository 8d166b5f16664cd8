// The application's desktop id, by which GeoClue, its agent and its
// configuration know the application: the identifier of the property list
// built into the helper, so that stamping the helper changes it too.
#pragma once

namespace orvane::linuxplatform {

const char* desktopId();

}  // namespace orvane::linuxplatform
