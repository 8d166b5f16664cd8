// The location service on CoreLocation. An Objective-C delegate object
// receives the manager's callbacks and hands them, as plain values, to the
// core's C++ delegate.
#import <CoreLocation/CoreLocation.h>
#import <Foundation/Foundation.h>

#include <memory>
#include <string>
#include <vector>

#include "location/location_services.h"

namespace orvane {
namespace {

std::string stringOf(NSString* text) {
  const char* utf8 = text.UTF8String;  // NULL for nil
  return utf8 != nullptr ? std::string(utf8) : std::string();
}

Fix fixOf(CLLocation* location) {
  return Fix{
      .latitude = location.coordinate.latitude,
      .longitude = location.coordinate.longitude,
      .horizontalAccuracy = location.horizontalAccuracy,
      .timestamp = location.timestamp.timeIntervalSince1970,
  };
}

LocationError errorOf(NSError* error) {
  return LocationError{
      .domain = stringOf(error.domain),
      .code = static_cast<std::int64_t>(error.code),
      .description = stringOf(error.description),
  };
}

}  // namespace
}  // namespace orvane

// Forwards the three callbacks to the core's delegate. CoreLocation calls it
// on the thread that created the manager, the main thread, from its run loop.
// Each forwarded call may end the process before it returns.
@interface OrvaneLocationDelegate : NSObject <CLLocationManagerDelegate>
- (instancetype)initWithDelegate:(orvane::LocationManagerDelegate*)delegate
                         manager:(orvane::LocationManager*)manager;
@end

@implementation OrvaneLocationDelegate {
  // Neither is owned: the manager owns this object and outlives it, and the
  // core's delegate outlives the manager's callbacks.
  orvane::LocationManagerDelegate* _delegate;
  orvane::LocationManager* _manager;
}

- (instancetype)initWithDelegate:(orvane::LocationManagerDelegate*)delegate
                         manager:(orvane::LocationManager*)manager {
  if ((self = [super init])) {
    _delegate = delegate;
    _manager = manager;
  }
  return self;
}

- (void)locationManagerDidChangeAuthorization:(CLLocationManager*)manager {
  _delegate->locationManagerDidChangeAuthorization(*_manager);
}

- (void)locationManager:(CLLocationManager*)manager
     didUpdateLocations:(NSArray<CLLocation*>*)locations {
  std::vector<orvane::Fix> fixes;
  fixes.reserve(locations.count);
  for (CLLocation* location in locations) fixes.push_back(orvane::fixOf(location));
  _delegate->locationManagerDidUpdateLocations(*_manager, fixes);
}

- (void)locationManager:(CLLocationManager*)manager didFailWithError:(NSError*)error {
  _delegate->locationManagerDidFailWithError(*_manager, orvane::errorOf(error));
}

@end

namespace orvane {
namespace {

class CoreLocationManager final : public LocationManager {
 public:
  CoreLocationManager() : manager([[CLLocationManager alloc] init]) {}
  ~CoreLocationManager() override { manager.delegate = nil; }
  CoreLocationManager(const CoreLocationManager&) = delete;
  CoreLocationManager& operator=(const CoreLocationManager&) = delete;

  AuthorizationStatus authorizationStatus() override {
    // A raw code: the SDK's names for it differ between systems.
    return static_cast<AuthorizationStatus>(manager.authorizationStatus);
  }

  void setDelegate(LocationManagerDelegate* delegate) override {
    forwarder = nil;
    if (delegate != nullptr) {
      forwarder = [[OrvaneLocationDelegate alloc] initWithDelegate:delegate manager:this];
    }
    manager.delegate = forwarder;
  }

  void setDesiredAccuracyBest() override { manager.desiredAccuracy = kCLLocationAccuracyBest; }

  void requestWhenInUseAuthorization() override { [manager requestWhenInUseAuthorization]; }

  void startUpdatingLocation() override { [manager startUpdatingLocation]; }

 private:
  CLLocationManager* manager;
  // The manager holds its delegate weakly; this keeps it alive.
  OrvaneLocationDelegate* forwarder = nil;
};

}  // namespace

// Location Services are off only where the user or an administrator switched
// them off, which the denied line already says. CoreLocation answers both
// runs alike.
ServicesState locationServicesEnabled(RunKind) {
  return [CLLocationManager locationServicesEnabled] ? ServicesState::on() : ServicesState::off();
}

std::unique_ptr<LocationManager> createLocationManager(RunKind) {
  return std::make_unique<CoreLocationManager>();
}

// presentMoment() is the POSIX layer's wall clock: a fix's timestamp is an
// NSDate, a moment of the same calendar clock, read here as seconds since
// 1970 like std::chrono::system_clock's.

}  // namespace orvane
