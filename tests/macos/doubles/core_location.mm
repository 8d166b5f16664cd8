// The CoreLocation classes the macOS layer uses, as Apple's Core Location
// reference describes them, on the scenario's simulated service: managers
// numbered in the order they are made, the status every manager reads, and
// callbacks on the main thread through the main run loop.
#import <CoreLocation/CoreLocation.h>
#import <Foundation/Foundation.h>

#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "tests/macos/doubles/doubles.h"
#include "tests/macos/doubles/objfw_runtime.h"
#include "tests/macos/doubles/world.h"

namespace doubles = orvane::macos::doubles;
using doubles::Fault;
using doubles::mainRunLoop;
using doubles::trace;
using doubles::world;

// An identity to compare with; Apple leaves its value unsaid.
extern "C" const CLLocationAccuracy kCLLocationAccuracyBest = -1;

@implementation CLLocation {
  CLLocationCoordinate2D _coordinate;
  CLLocationAccuracy _horizontalAccuracy;
  NSDate* _timestamp;
}

- (instancetype)initWithLatitude:(double)latitude
                       longitude:(double)longitude
                        accuracy:(double)accuracy
                       timestamp:(NSDate*)timestamp {
  if ((self = [super init])) {
    _coordinate = {latitude, longitude};
    _horizontalAccuracy = accuracy;
    _timestamp = timestamp;
  }
  return self;
}

- (CLLocationCoordinate2D)coordinate {
  return _coordinate;
}

- (CLLocationAccuracy)horizontalAccuracy {
  return _horizontalAccuracy;
}

- (NSDate*)timestamp {
  return _timestamp;
}

@end

namespace {

// The managers alive now, in the order they were made. The status report
// makes managers on the notification queue's thread too.
struct Managers {
  std::mutex guard;
  std::vector<CLLocationManager * __unsafe_unretained> alive;
  int made = 0;
};

Managers& managers() {
  static Managers state;
  return state;
}

// Set while a delegate callback runs on the main thread.
bool insideACallback = false;

}  // namespace

@interface CLLocationManager ()
@property(readonly, nonatomic) int orvane_number;
@property(readonly, nonatomic) BOOL orvane_updating;
@end

@implementation CLLocationManager {
  int _number;
  __weak id<CLLocationManagerDelegate> _delegate;
  CLLocationAccuracy _desiredAccuracy;
  BOOL _updating;
  BOOL _toldOfAuthorization;
}

// The delegates that exist now and still exist when their turn comes, since
// a callback may release managers, each called on the main thread.
+ (void)orvane_forEachDelegate:(void (^)(CLLocationManager* manager,
                                         id<CLLocationManagerDelegate> delegate))visit {
  std::vector<int> numbers;
  {
    Managers& state = managers();
    std::lock_guard lock(state.guard);
    for (CLLocationManager* manager : state.alive) numbers.push_back(manager.orvane_number);
  }
  for (const int wanted : numbers) {
    CLLocationManager* found = nil;
    {
      Managers& state = managers();
      std::lock_guard lock(state.guard);
      for (CLLocationManager* manager : state.alive) {
        if (manager.orvane_number == wanted) found = manager;
      }
    }
    id<CLLocationManagerDelegate> delegate = found != nil ? found->_delegate : nil;
    if (delegate == nil) continue;
    insideACallback = true;
    @try {
      visit(found, delegate);
    } @finally {
      insideACallback = false;
    }
  }
}

+ (BOOL)locationServicesEnabled {
  trace("locationServicesEnabled");
  doubles::waitOutQueryDelay();
  return world().scenario.servicesOn;
}

- (instancetype)init {
  if (!(self = [super init])) return nil;
  Managers& state = managers();
  {
    std::lock_guard lock(state.guard);
    _number = ++state.made;
    state.alive.push_back(self);
  }
  trace("createManager " + std::to_string(_number));
  return self;
}

- (void)dealloc {
  trace("releaseManager " + std::to_string(_number));
  Managers& state = managers();
  std::lock_guard lock(state.guard);
  std::erase(state.alive, self);
}

- (int)orvane_number {
  return _number;
}

- (BOOL)orvane_updating {
  return _updating;
}

- (CLAuthorizationStatus)authorizationStatus {
  trace("authorizationStatus " + std::to_string(_number));
  if (world().fault == Fault::raiseInCallback && insideACallback) {
    doubles::raiseException("NSInternalInconsistencyException",
                            "raised by the CoreLocation double inside a delegate callback");
  }
  doubles::waitOutQueryDelay();
  return static_cast<CLAuthorizationStatus>(world().locationStatus.load());
}

- (id<CLLocationManagerDelegate>)delegate {
  return _delegate;
}

// Held weakly (the CLLocationManager reference, delegate). Clearing it, as a
// manager's owner does before letting it go, is no operation of the
// service's own and is not traced. The first delegate is told the status
// once, soon after it is set: the reference of
// locationManagerDidChangeAuthorization: says the system calls it when the
// app creates the manager as well as when the authorization changes.
- (void)setDelegate:(id<CLLocationManagerDelegate>)delegate {
  if (delegate == nil) {
    _delegate = nil;
    return;
  }
  trace("setDelegate " + std::to_string(_number));
  _delegate = delegate;
  if (_toldOfAuthorization) return;
  _toldOfAuthorization = YES;
  const int target = _number;
  mainRunLoop().schedule(orvane::posix::MainLoop::Clock::now(), [target] {
    [CLLocationManager
        orvane_forEachDelegate:^(CLLocationManager* manager, id<CLLocationManagerDelegate> told) {
          if (manager.orvane_number == target) [told locationManagerDidChangeAuthorization:manager];
        }];
  });
}

- (CLLocationAccuracy)desiredAccuracy {
  return _desiredAccuracy;
}

- (void)setDesiredAccuracy:(CLLocationAccuracy)desiredAccuracy {
  _desiredAccuracy = desiredAccuracy;
  if (desiredAccuracy == kCLLocationAccuracyBest) {
    trace("setDesiredAccuracy " + std::to_string(_number) + " best");
  }
}

+ (void)orvane_changeAuthorization:(orvane::AuthorizationStatus)status {
  world().locationStatus.store(status);
  [self orvane_forEachDelegate:^(CLLocationManager* manager, id<CLLocationManagerDelegate> told) {
    [told locationManagerDidChangeAuthorization:manager];
  }];
}

// The reference of requestWhenInUseAuthorization: asks the user only while
// the status is not determined, and the answer comes as an authorization
// change, later, through the delegate.
- (void)requestWhenInUseAuthorization {
  trace("requestWhenInUseAuthorization " + std::to_string(_number));
  const auto& answer = world().scenario.answer;
  if (world().locationStatus.load() != 0 || !answer) return;
  const orvane::AuthorizationStatus given = answer->status;
  mainRunLoop().scheduleAfter(answer->after,
                              [given] { [CLLocationManager orvane_changeAuthorization:given]; });
}

- (void)startUpdatingLocation {
  trace("startUpdatingLocation " + std::to_string(_number));
  _updating = YES;
}

@end

namespace orvane::macos::doubles {
namespace {

// The scenario's times count from here, before main().
const posix::MainLoop::Clock::time_point processStart = posix::MainLoop::Clock::now();

void deliverFixes(const standin::FixDelivery& delivery) {
  [CLLocationManager
      orvane_forEachDelegate:^(CLLocationManager* manager, id<CLLocationManagerDelegate> told) {
        if (!manager.orvane_updating) return;
        const double now = [NSDate date].timeIntervalSince1970;
        std::vector<id> fixes;
        for (const standin::ScenarioFix& fix : delivery.fixes) {
          fixes.push_back([[CLLocation alloc]
              initWithLatitude:fix.latitude
                     longitude:fix.longitude
                      accuracy:fix.accuracy
                     timestamp:[NSDate dateWithTimeIntervalSince1970:now - fix.age]]);
        }
        [told locationManager:manager didUpdateLocations:[NSArray orvane_arrayWithObjects:fixes]];
      }];
}

void deliverFailure(const standin::Failure& failure) {
  NSError* error = [NSError errorWithDomain:[NSString orvane_stringWithBytes:failure.domain]
                                       code:static_cast<NSInteger>(failure.code)
                                   userInfo:nil];
  [CLLocationManager
      orvane_forEachDelegate:^(CLLocationManager* manager, id<CLLocationManagerDelegate> told) {
        [told locationManager:manager didFailWithError:error];
      }];
}

struct EventRunner {
  void operator()(const standin::LocationChange& change) const {
    [CLLocationManager orvane_changeAuthorization:change.status];
  }
  void operator()(const standin::FixDelivery& delivery) const { deliverFixes(delivery); }
  void operator()(const standin::Failure& failure) const { deliverFailure(failure); }
};

}  // namespace

void scheduleLocationEvents() {
  for (const standin::TimedEvent& event : world().scenario.events) {
    mainRunLoop().schedule(processStart + posix::durationOf(event.at),
                           [&event] { std::visit(EventRunner{}, event.what); });
  }
}

}  // namespace orvane::macos::doubles
