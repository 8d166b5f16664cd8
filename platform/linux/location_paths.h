// The two ways to a position on Linux, behind the one set of location
// services: GeoClue directly on the system bus for a process outside any
// sandbox, and the desktop portal on the session bus for one inside.
#pragma once

#include <memory>
#include <string>

#include "location/location_services.h"

namespace orvane::linuxplatform {

// False, with the reason in `offCause`, where GeoClue cannot serve this
// process: no system bus, no GeoClue, none of its sources, no agent for the
// user; in the status report also the desktop's switch. Bounded questions,
// on the system bus's question connection (question_bus.h).
bool geoClueAvailable(RunKind run, std::string& offCause);
std::unique_ptr<LocationManager> createGeoClueManager();

// False, with the reason in `offCause`, where the desktop portal has no
// location service for this process: no session bus, no portal, none with a
// location interface; in the status report also the desktop's switch.
// Bounded questions, on the session bus's question connection.
bool portalAvailable(RunKind run, std::string& offCause);
// Where the store cannot be read, a manager begins from 4 in the location
// run and from 0 in the status report; a location run reads the store once
// for all its managers.
std::unique_ptr<LocationManager> createPortalManager(RunKind run);

// True, with why in `cause`, where the desktop portal says that the
// desktop's location switch is off: CreateSession, which asks nobody
// anything, is refused with NotAllowed. A session it makes is closed again
// at once. False where there is no portal, or it does not answer within a
// question's budget.
bool locationSwitchOff(std::string& cause);

}  // namespace orvane::linuxplatform
