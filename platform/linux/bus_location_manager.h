// What the GeoClue and portal location managers share: one private
// connection, the questions' own where they left one, driven by the main
// loop once start() has run, and every failure handed to the delegate as the
// location service's error.
#pragma once

#include <atomic>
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
  AuthorizationStatus authorizationStatus() override { return status.load(); }
  void setDelegate(LocationManagerDelegate* newDelegate) override { delegate = newDelegate; }

 protected:
  // `serviceName` names the service for a person ("GeoClue"); `initial` is
  // the status the manager reports until the service says otherwise.
  BusLocationManager(const char* serviceName, AuthorizationStatus initial)
      : status(initial), serviceName(serviceName) {}

  // Takes over the connection of the questions asked before the run, or
  // connects to their bus anew, waiting at most a question's budget, and
  // lets the main loop process it: registered() comes with Hello's reply,
  // signalled() with every signal. A bus that cannot be had within the
  // budget means location services off; a connection that drops later is a
  // failure. Nothing answers from here: this runs inside start(), before the
  // loop. True where it took the questions' connection over.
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

  // Reports `error` to the delegate now, or once the loop runs.
  void fail(const LocationError& error);
  void failLater(LocationError error);
  // True, after reporting the failure, when `reply` is an error.
  bool failed(DBusMessage& reply);

  // Sets the status and tells the delegate, which may end the process.
  void changeStatus(AuthorizationStatus changed);

  // Read by other threads: the status report asks from the notification
  // thread, on a manager of its own.
  std::atomic<AuthorizationStatus> status;
  LocationManagerDelegate* delegate = nullptr;
  std::unique_ptr<BusConnection> bus;
  // Set once updates have been asked for: asking again is harmless.
  bool starting = false;

 private:
  const char* serviceName;
};

}  // namespace orvane::linuxplatform
