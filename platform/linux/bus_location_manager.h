// What the GeoClue and portal location managers share: the status, read
// once when first asked and then the service's word; the platform
// operations that mean nothing on a bus; one private connection, the
// questions' own where they left one, driven by the main loop once updates
// have been asked for; and every failure and reading handed to the delegate
// as the location service's.
#pragma once

#include <atomic>
#include <chrono>
#include <limits>
#include <string>

#include "location/location_services.h"
#include "platform/linux/bus_connection.h"
#include "platform/linux/question_bus.h"

namespace orvane::linuxplatform {

// An error reply as the location service's error: domain the D-Bus error's
// name, description "NAME: message".
LocationError locationErrorOf(DBusMessage& error);
// A failure of the helper's own, described by `what`.
LocationError locationErrorOf(const std::string& what);
// Location services found off, or gone off, during the run: `description`
// says what, and the run ends as it would have, had they been off at its
// start.
LocationError servicesOff(const std::string& description);

class BusLocationManager : public LocationManager {
 public:
  // The initial status (readInitialStatus()), read once per manager when
  // first asked, and from then on what the service has said.
  AuthorizationStatus authorizationStatus() final;
  void setDelegate(LocationManagerDelegate* newDelegate) final { delegate = newDelegate; }
  // Exact is the only accuracy this layer ever asks for.
  void setDesiredAccuracyBest() final {}
  // Nothing to ask from here: GeoClue asks nobody about a process outside a
  // sandbox, and the portal asks the user, through the desktop, when the
  // session starts.
  void requestWhenInUseAuthorization() final {}
  // Once: asking again is harmless. Nothing answers from here (this runs
  // inside start(), before the loop): everything comes through the loop.
  void startUpdatingLocation() final;

 protected:
  // `serviceName` names the service for a person ("GeoClue"), and
  // `readingOwner` whose readings are passed over ("GeoClue's").
  BusLocationManager(const char* serviceName, const char* readingOwner)
      : serviceName(serviceName), readingOwner(readingOwner) {}

  virtual AuthorizationStatus readInitialStatus() = 0;
  // Starts the updates, once: connects, as connect() does.
  virtual void beginUpdates() = 0;

  // Takes over the connection of the questions asked before the run, or
  // connects to their bus anew, waiting at most a question's budget, and
  // lets the main loop process it: registered() comes with Hello's reply,
  // signalled() with every signal. A bus that cannot be had within the
  // budget means location services off; a connection that drops later is a
  // failure. True where it took the questions' connection over.
  bool connect(QuestionBus& questions);
  virtual void registered(DBusMessage& hello) = 0;
  virtual void signalled(DBusMessage& signal) = 0;

  // Sends `message` (null where there was no memory to build it) with
  // `onReply` for its reply; a call that cannot even be queued is a failure,
  // reported through the loop, and false.
  bool call(
      const Message& message, BusConnection::ReplyHandler onReply,
      std::chrono::milliseconds timeout = std::chrono::milliseconds(DBUS_TIMEOUT_USE_DEFAULT));
  // A call whose only answer of interest is a failure.
  void call(const Message& message);
  // Asks the bus for the signals that `rule` matches.
  void subscribe(const std::string& rule);

  // These hand the delegate what happened, and the delegate may end the run
  // inside them: nothing may be touched after them that the run needs.
  //
  // Reports `error` now, or once the loop runs.
  void reportFailure(const LocationError& error);
  void reportFailureLater(LocationError error);
  // Reports the failure where `reply` is an error, and says whether it was.
  bool reportIfError(DBusMessage& reply);
  // Sets the status and reports the change.
  void reportStatus(AuthorizationStatus changed);
  // Reports the location reading in the a{sv} at `properties` as a fix, or,
  // where it is none or `properties` is null (a message without it), why it
  // was passed over.
  void reportReading(DBusMessageIter* properties);

  AuthorizationStatus currentStatus() const { return status.load(); }

  std::unique_ptr<BusConnection> bus;

 private:
  // Not read yet.
  static constexpr AuthorizationStatus unknownStatus =
      std::numeric_limits<AuthorizationStatus>::min();

  // Atomic: the status report asks on whatever thread its notification
  // answer comes, on a manager of its own.
  std::atomic<AuthorizationStatus> status{unknownStatus};
  LocationManagerDelegate* delegate = nullptr;
  bool started = false;
  const char* serviceName;
  const char* readingOwner;
};

}  // namespace orvane::linuxplatform
