// What the GeoClue and portal location managers share
// (bus_location_manager.h).
#include "platform/linux/bus_location_manager.h"

#include <utility>

#include "platform/linux/location_reading.h"
#include "platform/posix/main_loop.h"

namespace orvane::linuxplatform {

LocationError locationErrorOf(DBusMessage& error) {
  return LocationError{errorName(error), 0, describe(error)};
}

LocationError locationErrorOf(const std::string& what) {
  return LocationError{"System.Error", 0, what};
}

LocationError servicesOff(const std::string& description) {
  LocationError error = locationErrorOf(description);
  error.services = ServicesState::off(description);
  return error;
}

AuthorizationStatus BusLocationManager::authorizationStatus() {
  AuthorizationStatus current = status.load();
  if (current == unknownStatus) {
    current = readInitialStatus();
    status.store(current);
  }
  return current;
}

void BusLocationManager::startUpdatingLocation() {
  if (started) return;
  started = true;
  beginUpdates();
}

bool BusLocationManager::connect(QuestionBus& questions) {
  const std::string busText = questions.name();
  bus = questions.take();
  const bool tookOver = bus != nullptr;
  if (!tookOver) {
    // Still before the watchdog: within the budget of any other question
    // asked then. A bus that cannot be had is no location service, as the
    // questions before it would have found.
    const std::string address = questions.currentAddress();
    bus = std::make_unique<BusConnection>();
    std::string why =
        address.empty() ? questions.noAddressCause() : bus->open(address, busText, questionBudget);
    if (!why.empty()) {
      bus.reset();
      reportFailureLater(servicesOff(why));
      return false;
    }
  }
  bus->onSignal([this](DBusMessage& signal) { signalled(signal); });
  bus->attachToMainLoop(
      [this](DBusMessage& hello) { registered(hello); },
      [this, busText](const std::string& why) {
        reportFailure(locationErrorOf("lost the connection to the " + busText + ": " + why));
      });
  return tookOver;
}

bool BusLocationManager::call(const Message& message, BusConnection::ReplyHandler onReply,
                              std::chrono::milliseconds timeout) {
  if (message && bus && bus->call(*message, std::move(onReply), timeout)) return true;
  reportFailureLater(locationErrorOf(std::string("cannot send a call to ") + serviceName));
  return false;
}

void BusLocationManager::call(const Message& message) {
  call(message, [this](DBusMessage& reply) { reportIfError(reply); });
}

void BusLocationManager::subscribe(const std::string& rule) { call(addMatch(rule)); }

void BusLocationManager::reportFailure(const LocationError& error) {
  if (delegate != nullptr) delegate->locationManagerDidFailWithError(*this, error);
}

void BusLocationManager::reportFailureLater(LocationError error) {
  posix::mainLoop().schedule(posix::MainLoop::Clock::now(),
                             [this, error = std::move(error)] { reportFailure(error); });
}

bool BusLocationManager::reportIfError(DBusMessage& reply) {
  if (dbus_message_get_type(&reply) != DBUS_MESSAGE_TYPE_ERROR) return false;
  reportFailure(locationErrorOf(reply));
  return true;
}

void BusLocationManager::reportStatus(AuthorizationStatus changed) {
  status.store(changed);
  if (delegate != nullptr) delegate->locationManagerDidChangeAuthorization(*this);
}

void BusLocationManager::reportReading(DBusMessageIter* properties) {
  Fix fix;
  std::string problem = "no properties";
  if (properties == nullptr || !readLocation(*properties, fix, problem)) {
    reportFailure(
        locationErrorOf(std::string(readingOwner) + " location reading passed over: " + problem));
    return;
  }
  if (delegate != nullptr) delegate->locationManagerDidUpdateLocations(*this, {&fix, 1});
}

}  // namespace orvane::linuxplatform
