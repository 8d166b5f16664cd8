// Location services on GeoClue 2 over the system bus, for a process outside
// any sandbox.
//
// GeoClue decides whether an application may have the position only when one
// of its clients starts, from its configuration and its agent; it keeps no
// answer that can be read beforehand without starting a client, which might
// ask the user. A manager therefore reports "when in use" until GeoClue has
// refused its client, and "denied" from then on.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/linux/bus.h"
#include "platform/linux/bus_location_manager.h"
#include "platform/linux/location_paths.h"

namespace orvane::linuxplatform {
namespace {

constexpr const char* service = "org.freedesktop.GeoClue2";
constexpr const char* managerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* managerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* clientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* locationInterface = "org.freedesktop.GeoClue2.Location";

// What a manager reports while GeoClue has not refused it.
constexpr AuthorizationStatus authorizedWhenInUse = 4;

// GeoClue's accuracy levels: none, and exact (the best there is).
constexpr std::uint32_t accuracyNone = 0;
constexpr std::uint32_t accuracyExact = 8;

// How long the one question asked before the main loop runs may take:
// GeoClue answers in milliseconds, started on demand included.
constexpr auto queryBudget = std::chrono::seconds(1);

class GeoClueManager final : public BusLocationManager {
 public:
  GeoClueManager() : BusLocationManager("GeoClue", authorizedWhenInUse) {}

  // Exact is the only level this layer ever asks GeoClue for.
  void setDesiredAccuracyBest() override {}

  // GeoClue asks its agent, and so the user, when the client starts.
  void requestWhenInUseAuthorization() override {}

  void startUpdatingLocation() override {
    if (starting) return;
    starting = true;
    connect(systemBusAddress(), "system bus");
  }

 private:
  void registered(DBusMessage& hello) override {
    if (failed(hello)) return;
    Message getClient = methodCall(service, managerPath, managerInterface, "GetClient");
    call(getClient, [this](DBusMessage& reply) { clientCreated(reply); });
  }

  void clientCreated(DBusMessage& reply) {
    if (failed(reply)) return;
    const char* path = nullptr;
    if (!dbus_message_get_args(&reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID)) {
      fail(locationErrorOf("cannot read GeoClue's client"));
      return;
    }
    clientPath = path;
    // Updates are taken only from GeoClue, which answered this call.
    const char* sender = dbus_message_get_sender(&reply);
    geoClueName = sender != nullptr ? sender : "";
    // The bus keeps the order of one connection's messages: the updates are
    // subscribed to, and the properties set, before the client starts.
    subscribe(std::string("type='signal',sender='") + service + "',path='" + clientPath +
              "',interface='" + clientInterface + "',member='LocationUpdated'");
    call(setProperty("DesktopId", ORVANE_DESKTOP_ID));
    call(setProperty("RequestedAccuracyLevel", accuracyExact));
    Message start = methodCall(service, clientPath.c_str(), clientInterface, "Start");
    call(start, [this](DBusMessage& startReply) { started(startReply); });
  }

  template <typename Value>
  Message setProperty(const char* name, Value value) {
    Message message = methodCall(service, clientPath.c_str(), DBUS_INTERFACE_PROPERTIES, "Set");
    if (!message) return message;
    DBusMessageIter arguments;
    dbus_message_iter_init_append(message.get(), &arguments);
    if (!dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &clientInterface) ||
        !dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &name) ||
        !appendVariant(arguments, value)) {
      return nullptr;
    }
    return message;
  }

  void started(DBusMessage& reply) {
    if (!failed(reply)) return;
    if (errorName(reply) != DBUS_ERROR_ACCESS_DENIED) return;
    // The refusal is GeoClue's answer to the permission question.
    changeStatus(authorization::denied);
  }

  void signalled(DBusMessage& signal) override {
    if (!dbus_message_is_signal(&signal, clientInterface, "LocationUpdated") ||
        !dbus_message_has_path(&signal, clientPath.c_str()) || geoClueName.empty() ||
        !dbus_message_has_sender(&signal, geoClueName.c_str())) {
      return;
    }
    const char* previous = nullptr;
    const char* current = nullptr;
    if (!dbus_message_get_args(&signal, nullptr, DBUS_TYPE_OBJECT_PATH, &previous,
                               DBUS_TYPE_OBJECT_PATH, &current, DBUS_TYPE_INVALID)) {
      fail(locationErrorOf("cannot read GeoClue's location update"));
      return;
    }
    // Each update is a new object, read whole in one call. One read at a
    // time: a storm of updates would otherwise run into the bus's limit on
    // pending replies, and the newest, the one that matters, is read next.
    nextLocation = current;
    if (!reading) readNextLocation();
  }

  void readNextLocation() {
    if (nextLocation.empty()) return;
    // From the connection whose signals are taken, whoever holds GeoClue's
    // name by now.
    Message getAll =
        methodCall(geoClueName.c_str(), nextLocation.c_str(), DBUS_INTERFACE_PROPERTIES, "GetAll");
    nextLocation.clear();
    if (getAll && !dbus_message_append_args(getAll.get(), DBUS_TYPE_STRING, &locationInterface,
                                            DBUS_TYPE_INVALID)) {
      getAll.reset();
    }
    reading = call(getAll, [this](DBusMessage& reply) {
      reading = false;
      locationRead(reply);
      readNextLocation();
    });
  }

  void locationRead(DBusMessage& reply) {
    if (failed(reply)) return;
    Fix fix;
    DBusMessageIter properties;
    std::string problem = "no properties";
    if (!dbus_message_iter_init(&reply, &properties) || !readLocation(properties, fix, problem)) {
      fail(locationErrorOf("GeoClue's location reading passed over: " + problem));
      return;
    }
    if (delegate != nullptr) delegate->locationManagerDidUpdateLocations(*this, {&fix, 1});
  }

  std::string clientPath;
  std::string geoClueName;
  // The latest location not read yet, and whether a read is under way.
  std::string nextLocation;
  bool reading = false;
};

}  // namespace

bool geoClueAvailable(std::string& offCause) {
  ProbeAnswer answer = probeService(
      systemBusAddress(),
      {"system bus", "GeoClue", service, managerPath, managerInterface, "AvailableAccuracyLevel"},
      queryBudget);
  if (!answer.absence.empty()) {
    offCause = std::move(answer.absence);
    return false;
  }
  // Other failures, and a GeoClue that is merely slow, say nothing about it:
  // the run finds out.
  const Message& reply = answer.reply;
  if (!reply || dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) return true;
  DBusMessageIter variant;
  DBusMessageIter level;
  if (dbus_message_iter_init(reply.get(), &variant) &&
      dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_VARIANT) {
    dbus_message_iter_recurse(&variant, &level);
    dbus_uint32_t available = accuracyExact;
    if (dbus_message_iter_get_arg_type(&level) == DBUS_TYPE_UINT32) {
      dbus_message_iter_get_basic(&level, &available);
    }
    if (available == accuracyNone) {
      offCause = "GeoClue has no source of positions (available accuracy none)";
      return false;
    }
  }
  return true;
}

std::unique_ptr<LocationManager> createGeoClueManager() {
  return std::make_unique<GeoClueManager>();
}

}  // namespace orvane::linuxplatform
