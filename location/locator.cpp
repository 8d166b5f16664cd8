// The locator's decisions: which fix is reported, when the permission's
// refusal or location services off end the run, and what is only noted.
#include "location/locator.h"

#include <cmath>
#include <string>

#include "app/report.h"
#include "app/report_lines.h"

namespace orvane {
namespace {

bool isRefusal(AuthorizationStatus status) {
  return status == authorization::restricted || status == authorization::denied;
}

// The same outcome, and the same diagnostic, whether location services are
// found off at the start or go off during the run: the caller can tell the
// user what to switch back on.
[[noreturn]] void endWithServicesOff(const ServicesState& services) {
  if (!services.offCause.empty()) note("location services off: " + services.offCause);
  finish(deniedLine, 1);
}

}  // namespace

bool isReportable(const Fix& fix, double now) {
  // `>= 0` is false for not-a-number as well as for negative accuracies.
  if (!(fix.horizontalAccuracy >= 0)) return false;
  // A fix line with "nan" or "inf" in it would not parse as JSON.
  if (!std::isfinite(fix.latitude) || !std::isfinite(fix.longitude) ||
      !std::isfinite(fix.horizontalAccuracy)) {
    return false;
  }
  // Degrees beyond these are no place on Earth, whatever the service says.
  if (std::fabs(fix.latitude) > 90 || std::fabs(fix.longitude) > 180) return false;
  // Future timestamps count by the same distance; an age of not-a-number
  // fails the comparison.
  const double age = std::fabs(fix.timestamp - now);
  return age < freshnessLimitSeconds;
}

// The locator serves the location run alone.
Locator::Locator() : manager(createLocationManager(RunKind::location)) {}

void Locator::start() {
  manager->setDelegate(this);
  manager->setDesiredAccuracyBest();
  if (const ServicesState services = locationServicesEnabled(RunKind::location);
      !services.enabled) {
    endWithServicesOff(services);
  }
  note("status at start: " + std::to_string(manager->authorizationStatus()));
  // Asked and started whatever the status: a refusal is acted on only when
  // the service reports it through a callback.
  manager->requestWhenInUseAuthorization();
  manager->startUpdatingLocation();
}

void Locator::locationManagerDidChangeAuthorization(LocationManager& caller) {
  note("status changed: " + std::to_string(caller.authorizationStatus()));
  const AuthorizationStatus status = caller.authorizationStatus();
  if (status == authorization::notDetermined) return;  // the user has not answered yet
  if (isRefusal(status)) finish(deniedLine, 1);
  caller.startUpdatingLocation();
}

void Locator::locationManagerDidUpdateLocations(LocationManager&, std::span<const Fix> fixes) {
  if (fixes.empty()) return;
  // Only the most recent fix of a delivery counts; earlier ones are older.
  const Fix& latest = fixes.back();
  if (!isReportable(latest, presentMoment())) return;
  // Updates are never stopped: the exit ends them.
  finish(fixLine(latest.latitude, latest.longitude, latest.horizontalAccuracy), 0);
}

void Locator::locationManagerDidFailWithError(LocationManager& caller, const LocationError& error) {
  if (!error.services.enabled) endWithServicesOff(error.services);
  note("error: " + error.description);
  // A denial while the user has not answered yet is the prompt still being
  // up, not a refusal.
  if (error.domain == locationErrorDomain && error.code == locationErrorDenied &&
      caller.authorizationStatus() != authorization::notDetermined) {
    finish(deniedLine, 1);
  }
}

}  // namespace orvane
