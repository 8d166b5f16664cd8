// The CoreLocation symbols the backend uses, declared from Apple's Core
// Location reference.
#pragma once

#import <Foundation/Foundation.h>

typedef double CLLocationDegrees;
typedef double CLLocationAccuracy;

typedef struct {
  CLLocationDegrees latitude;
  CLLocationDegrees longitude;
} CLLocationCoordinate2D;

// The SDK marks kCLAuthorizationStatusAuthorizedWhenInUse unavailable on
// macOS, so the backend compares raw codes and names none of them.
typedef NS_ENUM(int, CLAuthorizationStatus) {
  kCLAuthorizationStatusNotDetermined = 0,
  kCLAuthorizationStatusRestricted = 1,
  kCLAuthorizationStatusDenied = 2,
  kCLAuthorizationStatusAuthorizedAlways = 3,
};

extern "C" const CLLocationAccuracy kCLLocationAccuracyBest;

@interface CLLocation : NSObject
@property(readonly, nonatomic) CLLocationCoordinate2D coordinate;
@property(readonly, nonatomic) CLLocationAccuracy horizontalAccuracy;
@property(readonly, nonatomic, copy) NSDate* timestamp;
@end

@protocol CLLocationManagerDelegate;

@interface CLLocationManager : NSObject
+ (BOOL)locationServicesEnabled;
@property(readonly, nonatomic) CLAuthorizationStatus authorizationStatus;
@property(weak, nonatomic) id<CLLocationManagerDelegate> delegate;
@property(assign, nonatomic) CLLocationAccuracy desiredAccuracy;
- (void)requestWhenInUseAuthorization;
- (void)startUpdatingLocation;
@end

@protocol CLLocationManagerDelegate <NSObject>
@optional
- (void)locationManagerDidChangeAuthorization:(CLLocationManager*)manager;
- (void)locationManager:(CLLocationManager*)manager
     didUpdateLocations:(NSArray<CLLocation*>*)locations;
- (void)locationManager:(CLLocationManager*)manager didFailWithError:(NSError*)error;
@end
