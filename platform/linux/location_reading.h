// A location reading as GeoClue's Location object and the desktop portal's
// LocationUpdated both give it, read into a fix: one small table of the
// properties that count.
#pragma once

#include <dbus/dbus.h>

#include <string>

#include "location/location_services.h"

namespace orvane::linuxplatform {

// Reads the a{sv} at `dictionary` into `fix`: Latitude, Longitude and
// Accuracy as doubles, Timestamp as (tt) seconds and microseconds since
// 1970. A reading counts only where the three numbers are all there, doubles
// and finite; a Timestamp is taken as given, (0, 0) included, and only a
// reading without one (GeoClue before 2.4) is stamped with the present
// moment. Where a property comes twice, the last one counts. False, with
// what was missing or wrong in `problem` ("no Latitude; Accuracy is not
// finite (inf)"), otherwise.
bool readLocation(DBusMessageIter& dictionary, Fix& fix, std::string& problem);

}  // namespace orvane::linuxplatform
