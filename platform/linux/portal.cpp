// Location services through the desktop portal on the session bus, for a
// process inside an application sandbox.
//
// The portal asks the user, through the desktop, when a location session
// starts, and keeps the answer per application in its permission store. A
// manager's status begins from that store (read, never written, and never by
// starting a session) and follows the portal's answers to the session.
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/linux/bus.h"
#include "platform/linux/bus_location_manager.h"
#include "platform/linux/location_paths.h"
#include "platform/linux/permission_store.h"
#include "platform/linux/sandbox.h"

namespace orvane::linuxplatform {
namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* locationInterface = "org.freedesktop.portal.Location";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";

// The portal's accuracy levels run from 0 (none) to 5 (exact).
constexpr std::uint32_t accuracyExact = 5;

// The last elements of the session's and the request's object paths. Each
// run has a connection, and so a unique name, of its own, which the paths
// also carry: fixed tokens never collide.
constexpr const char* sessionToken = "orvane_session";
constexpr const char* requestToken = "orvane_start";

// The portal's answers to Start.
constexpr std::uint32_t responseStarted = 0;
constexpr std::uint32_t responseRefused = 1;  // the user denied or dismissed the dialog

// What a manager reports once the portal has let its session start.
constexpr AuthorizationStatus authorizedWhenInUse = 4;

// Not read yet.
constexpr AuthorizationStatus unknownStatus = std::numeric_limits<AuthorizationStatus>::min();

constexpr const char* noSessionBus =
    "no session bus (DBUS_SESSION_BUS_ADDRESS is not set, or names only entries that would start a program)";

// How long each question asked before the main loop runs may take: the
// portal answers in milliseconds, and starts in about a tenth of a second
// where the bus has to start it.
constexpr auto queryBudget = std::chrono::seconds(1);

// Errors at CreateSession that mean there is no location service here for
// this application: the desktop's lockdown, or a portal that has gone or
// has no location interface since the run began.
bool meansServicesOff(DBusMessage& error) {
  const std::string name = errorName(error);
  return name == "org.freedesktop.portal.Error.NotAllowed" || name == DBUS_ERROR_SERVICE_UNKNOWN ||
         name == DBUS_ERROR_NAME_HAS_NO_OWNER || name == DBUS_ERROR_UNKNOWN_METHOD ||
         name == DBUS_ERROR_UNKNOWN_INTERFACE || name == DBUS_ERROR_UNKNOWN_OBJECT ||
         isError(error, "org.freedesktop.DBus.Error.Spawn.");
}

// The element of the portal's object paths that names the caller: its
// unique name without the colon, dots as underscores.
std::string senderElement(std::string uniqueName) {
  if (!uniqueName.empty() && uniqueName.front() == ':') uniqueName.erase(0, 1);
  for (char& character : uniqueName) {
    if (character == '.') character = '_';
  }
  return uniqueName;
}

AuthorizationStatus readInitialStatus() {
  const Sandbox& box = sandbox();
  return locationStatusFrom(readPermission("location", "location", box.applicationId),
                            isLocationRun());
}

// The status a new manager begins from. A location run reads the store
// once, for the initial status and its locator's manager alike, so that the
// run costs one bounded question, not two; the status report reads it
// afresh at every reading.
AuthorizationStatus initialStatus() {
  if (!isLocationRun()) return readInitialStatus();
  static const AuthorizationStatus once = readInitialStatus();
  return once;
}

class PortalManager final : public BusLocationManager {
 public:
  PortalManager() : BusLocationManager("the desktop portal", unknownStatus) {}

  AuthorizationStatus authorizationStatus() override {
    AuthorizationStatus current = status.load();
    if (current == unknownStatus) {
      current = initialStatus();
      status.store(current);
    }
    return current;
  }

  // Exact is the only accuracy this layer ever asks the portal for.
  void setDesiredAccuracyBest() override {}

  // The portal asks the user, through the desktop, when the session starts.
  void requestWhenInUseAuthorization() override {}

  void startUpdatingLocation() override {
    if (starting) return;
    starting = true;
    // Everything below answers through the main loop, never from here: this
    // runs inside start(), before the loop.
    const std::string address = sessionBusAddress();
    if (address.empty()) {
      failLater(locationErrorOf(noSessionBus));
      return;
    }
    // The request's path carries the unique name, which comes with Hello's
    // reply.
    connect(address, "session bus");
  }

 private:
  void subscribeToResponse(const std::string& path) {
    requestPaths.push_back(path);
    subscribe(std::string("type='signal',sender='") + portalService + "',interface='" +
              requestInterface + "',member='Response',path='" + path + "'");
  }

  void registered(DBusMessage& reply) override {
    if (failed(reply)) return;
    const std::string element = senderElement(bus.uniqueName());
    // Subscribed before anything is asked, so that no answer can pass
    // unseen; the bus keeps the order of one connection's messages.
    subscribeToResponse(std::string(portalPath) + "/request/" + element + "/" + requestToken);
    subscribe(std::string("type='signal',sender='") + portalService + "',interface='" +
              locationInterface + "',member='LocationUpdated',path='" + portalPath + "'");
    Message create = methodCall(portalService, portalPath, locationInterface, "CreateSession");
    if (create) {
      DBusMessageIter arguments;
      dbus_message_iter_init_append(create.get(), &arguments);
      if (!appendOptions(arguments, {{.key = "session_handle_token", .text = sessionToken},
                                     {.key = "accuracy", .number = accuracyExact}})) {
        create.reset();
      }
    }
    call(create, [this](DBusMessage& created) { sessionCreated(created); });
  }

  void sessionCreated(DBusMessage& reply) {
    if (failed(reply)) {
      // Known only now, with the run under way: a refusal that no user can
      // lift (restricted), so that the run ends with the denied line after
      // the diagnostic that names the cause.
      if (meansServicesOff(reply)) changeStatus(authorization::restricted);
      return;
    }
    const char* path = nullptr;
    if (!dbus_message_get_args(&reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID)) {
      fail(locationErrorOf("cannot read the portal's location session"));
      return;
    }
    sessionPath = path;
    // Signals are taken only from the portal that answered this call.
    const char* sender = dbus_message_get_sender(&reply);
    portalName = sender != nullptr ? sender : "";
    Message start = methodCall(portalService, portalPath, locationInterface, "Start");
    if (start) {
      DBusMessageIter arguments;
      dbus_message_iter_init_append(start.get(), &arguments);
      const char* session = sessionPath.c_str();
      const char* noParentWindow = "";
      if (!dbus_message_iter_append_basic(&arguments, DBUS_TYPE_OBJECT_PATH, &session) ||
          !dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &noParentWindow) ||
          !appendOptions(arguments, {{.key = "handle_token", .text = requestToken}})) {
        start.reset();
      }
    }
    call(start, [this](DBusMessage& started) { startAnswered(started); });
  }

  void startAnswered(DBusMessage& reply) {
    if (failed(reply)) return;
    const char* path = nullptr;
    if (!dbus_message_get_args(&reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID)) {
      fail(locationErrorOf("cannot read the portal's request"));
      return;
    }
    // A portal that does not build the path from the token answers on the
    // one it returns.
    if (!isRequestPath(path)) subscribeToResponse(path);
  }

  bool isRequestPath(const char* path) const {
    for (const std::string& known : requestPaths) {
      if (known == path) return true;
    }
    return false;
  }

  void signalled(DBusMessage& signal) override {
    if (portalName.empty() || !dbus_message_has_sender(&signal, portalName.c_str())) return;
    const char* path = dbus_message_get_path(&signal);
    if (path == nullptr) return;
    if (dbus_message_is_signal(&signal, requestInterface, "Response") && isRequestPath(path)) {
      responded(signal);
    } else if (dbus_message_is_signal(&signal, locationInterface, "LocationUpdated") &&
               std::string_view(path) == portalPath) {
      locationUpdated(signal);
    }
  }

  void responded(DBusMessage& signal) {
    dbus_uint32_t response = 0;
    DBusMessageIter arguments;
    if (!dbus_message_iter_init(&signal, &arguments) ||
        dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_UINT32) {
      fail(locationErrorOf("cannot read the portal's response"));
      return;
    }
    dbus_message_iter_get_basic(&arguments, &response);
    if (response == responseStarted) {
      if (status.load() != authorizedWhenInUse) changeStatus(authorizedWhenInUse);
    } else if (response == responseRefused) {
      changeStatus(authorization::denied);
    } else {
      // Not a refusal: the portal could not start the session (no location
      // service behind it, or a dialog left unanswered past its own limit).
      // Nothing was stored, and the run waits on.
      fail(LocationError{"org.freedesktop.portal.Request", static_cast<std::int64_t>(response),
                         "the location portal could not start the session (response " +
                             std::to_string(response) + ")"});
    }
  }

  void locationUpdated(DBusMessage& signal) {
    DBusMessageIter arguments;
    const char* session = nullptr;
    if (!dbus_message_iter_init(&signal, &arguments) ||
        dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_OBJECT_PATH) {
      fail(locationErrorOf("cannot read the portal's location update"));
      return;
    }
    dbus_message_iter_get_basic(&arguments, &session);
    if (sessionPath != session) return;  // another session's update
    Fix fix;
    std::string problem = "no properties";
    if (!dbus_message_iter_next(&arguments) || !readLocation(arguments, fix, problem)) {
      fail(locationErrorOf("the portal's location reading passed over: " + problem));
      return;
    }
    if (delegate != nullptr) delegate->locationManagerDidUpdateLocations(*this, {&fix, 1});
  }

  std::vector<std::string> requestPaths;
  std::string sessionPath;
  std::string portalName;
};

}  // namespace

bool portalAvailable(std::string& offCause) {
  const std::string address = sessionBusAddress();
  // libdbus would start a bus of its own where none is named; the helper
  // never does, and without a session bus there is no portal.
  if (address.empty()) {
    offCause = noSessionBus;
    return false;
  }
  // Reading the interface's version starts the portal where it is not
  // running yet, and fails where it exports no location interface (it
  // exports one only while some backend of the desktop's can ask the user).
  ProbeAnswer answer = probeService(address,
                                    {"session bus", "the desktop portal", portalService, portalPath,
                                     locationInterface, "version"},
                                    queryBudget);
  if (!answer.absence.empty()) {
    offCause = std::move(answer.absence);
    return false;
  }
  // A portal that is merely slow says nothing either way: the run finds out.
  const Message& reply = answer.reply;
  if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_ERROR) return true;
  const std::string name = errorName(*reply);
  if (name == DBUS_ERROR_INVALID_ARGS || name == DBUS_ERROR_UNKNOWN_INTERFACE ||
      name == DBUS_ERROR_UNKNOWN_PROPERTY || name == DBUS_ERROR_UNKNOWN_METHOD) {
    offCause = "the desktop portal has no location interface (" + describe(*reply) + ")";
    return false;
  }
  return true;
}

std::unique_ptr<LocationManager> createPortalManager() { return std::make_unique<PortalManager>(); }

}  // namespace orvane::linuxplatform
