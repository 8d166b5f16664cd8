// The location services of a Linux desktop: the platform layer, not the
// core, picks the path by the sandbox the process runs in.
#include <string>

#include "location/location_services.h"
#include "platform/linux/location_paths.h"
#include "platform/linux/sandbox.h"

namespace orvane {

ServicesState locationServicesEnabled(RunKind run) {
  using namespace linuxplatform;
  std::string offCause;
  const bool on =
      sandbox().confined ? portalAvailable(run, offCause) : geoClueAvailable(run, offCause);
  return on ? ServicesState::on() : ServicesState::off(std::move(offCause));
}

std::unique_ptr<LocationManager> createLocationManager(RunKind run) {
  using namespace linuxplatform;
  return sandbox().confined ? createPortalManager(run) : createGeoClueManager();
}

}  // namespace orvane
