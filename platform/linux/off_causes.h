// Why location services count as off, in the words the Linux layer gives
// after "location services off: ". Applications match the beginning of these
// words (each prefix below), so each prefix is said here once and stays.
#pragma once

#include <string>
#include <string_view>

namespace orvane::linuxplatform::offcause {

// The desktop's switch: GeoClue's agent, or the portal's Lockdown, says no.
inline constexpr std::string_view switchOff = "the desktop's location switch is off";
inline constexpr std::string_view switchedOffDuringRun =
    "the desktop switched location off during the run";
// GeoClue holds GetClient until an agent of the user has registered.
inline constexpr std::string_view noAgent = "no GeoClue agent serves this user";
// GeoClue's available accuracy stays none.
inline constexpr std::string_view noSource = "GeoClue has no source of positions";
// The portal, since the question before the run.
inline constexpr std::string_view portalGone = "the desktop portal has no location service now";
// No backend of the desktop's that can ask the user, so no Location interface.
inline constexpr std::string_view noLocationInterface =
    "the desktop portal has no location interface";

// `prefix` with what tells more, in brackets: "PREFIX (DETAIL)".
inline std::string withDetail(std::string_view prefix, std::string_view detail) {
  return std::string(prefix) + " (" + std::string(detail) + ")";
}

// A service the bus does not have, or cannot start: "GeoClue is not on the
// system bus (NAME: message)", "the desktop portal cannot be started (...)".
inline std::string notOnBus(std::string_view service, std::string_view bus,
                            std::string_view detail) {
  return withDetail(std::string(service) + " is not on the " + std::string(bus), detail);
}
inline std::string cannotStart(std::string_view service, std::string_view detail) {
  return withDetail(std::string(service) + " cannot be started", detail);
}

}  // namespace orvane::linuxplatform::offcause
