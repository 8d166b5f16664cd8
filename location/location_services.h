// The system location service as the helper uses it. Each platform layer
// defines these declarations; the core relies on nothing more than what the
// comments say.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace orvane {

// The platform's 32-bit authorization code.
using AuthorizationStatus = std::int32_t;

namespace authorization {
inline constexpr AuthorizationStatus notDetermined = 0;
inline constexpr AuthorizationStatus restricted = 1;
inline constexpr AuthorizationStatus denied = 2;
inline constexpr AuthorizationStatus authorizedAlways = 3;
inline constexpr AuthorizationStatus authorizedWhenInUse = 4;
// Every value but 0, 1 and 2, any code a later system may add among them,
// counts as permission.
}  // namespace authorization

// One position fix, converted from the platform's object as soon as it
// arrives.
struct Fix {
  double latitude = 0;            // degrees
  double longitude = 0;           // degrees
  double horizontalAccuracy = 0;  // metres; negative marks an invalid fix
  double timestamp = 0;           // the moment of the fix, on presentMoment()'s clock
};

// The run that asks. A platform may have to answer the two differently: the
// location run goes on to start updates, and so learns things from the
// service that the status report, which starts nothing, can only ask about.
enum class RunKind { location, statusReport };

// Location services as the platform finds them: on, or off and why.
struct ServicesState {
  bool enabled = true;
  // Why they are off, for a person reading the diagnostics: on some systems
  // "off" also stands for a machine with no location service at all. Empty
  // where they are on, and where the platform knows no reason beyond the
  // system's own switch.
  std::string offCause;

  static ServicesState on() { return {}; }
  static ServicesState off(std::string cause = {}) { return {false, std::move(cause)}; }
};

struct LocationError {
  std::string domain;
  std::int64_t code = 0;
  std::string description;  // the platform's own rendering of the error
  // Off, with its cause, where the platform learns during a run that
  // location services went off (a desktop's switch, say): the run ends as it
  // would have, had they been off at its start. On for every other error.
  ServicesState services = ServicesState::on();
};

// The location service's own errors: their domain, and the code of a denial.
inline constexpr std::string_view locationErrorDomain = "kCLErrorDomain";
inline constexpr std::int64_t locationErrorDenied = 1;

class LocationManager;

// Receives the manager's callbacks, always on the main thread and only while
// the main event loop runs. A callback may end the process.
class LocationManagerDelegate {
 public:
  virtual void locationManagerDidChangeAuthorization(LocationManager& manager) = 0;
  // `fixes` is ordered oldest first.
  virtual void locationManagerDidUpdateLocations(LocationManager& manager,
                                                 std::span<const Fix> fixes) = 0;
  virtual void locationManagerDidFailWithError(LocationManager& manager,
                                               const LocationError& error) = 0;

 protected:
  ~LocationManagerDelegate() = default;
};

// A location manager. Destroying it releases it.
class LocationManager {
 public:
  virtual ~LocationManager() = default;

  // The application's current authorization; answers at once and asks the
  // user nothing.
  virtual AuthorizationStatus authorizationStatus() = 0;
  // The delegate is not owned and must outlive the manager's callbacks.
  virtual void setDelegate(LocationManagerDelegate* delegate) = 0;
  virtual void setDesiredAccuracyBest() = 0;
  // Asks the user when the status is not determined; the answer arrives as an
  // authorization change.
  virtual void requestWhenInUseAuthorization() = 0;
  // Fixes start to arrive; calling it again while running is harmless.
  virtual void startUpdatingLocation() = 0;
};

// Off where location services are switched off for the whole system, or,
// where the platform knows more, cannot serve this process at all.
ServicesState locationServicesEnabled(RunKind run);

// Must be called on the main thread for a manager that will get a delegate.
std::unique_ptr<LocationManager> createLocationManager(RunKind run);

// The present moment, in seconds, on the clock that stamps fixes.
double presentMoment();

}  // namespace orvane
