// The delegate of the location service during the location run: asks for the
// permission, starts updates, and ends the process with the first valid,
// fresh fix, or with the denied line as soon as the permission is refused.
#pragma once

#include <memory>
#include <span>

#include "location/location_services.h"

namespace orvane {

// Fixes this old or older, by their own timestamp, are passed over.
inline constexpr double freshnessLimitSeconds = 30;

// True for a fix that can be reported: a position on Earth, a non-negative
// accuracy, numbers that JSON can carry, and a timestamp less than 30
// seconds from `now` either way.
bool isReportable(const Fix& fix, double now);

class Locator final : public LocationManagerDelegate {
 public:
  Locator();
  Locator(const Locator&) = delete;
  Locator& operator=(const Locator&) = delete;

  // Sets everything going. Returns unless location services are off, in
  // which case it ends the process with the denied line.
  void start();

  void locationManagerDidChangeAuthorization(LocationManager& caller) override;
  void locationManagerDidUpdateLocations(LocationManager& caller,
                                         std::span<const Fix> fixes) override;
  void locationManagerDidFailWithError(LocationManager& caller,
                                       const LocationError& error) override;

 private:
  // Keeps no other state: every outcome ends the process at once.
  std::unique_ptr<LocationManager> manager;
};

}  // namespace orvane
