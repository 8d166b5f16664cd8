// Location services on GeoClue 2 over the system bus, for a process outside
// any sandbox.
//
// GeoClue never asks anyone about such a process: only a client that it
// finds in a Flatpak's cgroup has an id of its own, and every other one is a
// "system app" that it starts without calling its agent's AuthorizeApp
// (gclue-service-client.c: system_app = (xdg_id == NULL)). What can refuse
// the client is known, or knowable, before it starts: GeoClue's
// configuration, read from world-readable files; the agent's
// MaxAccuracyLevel, the desktop's location switch, which GeoClue holds
// against Start ("Geolocation disabled"); and the agent itself, without
// which GetClient never answers. A manager reports 2 (denied) where the
// configuration refuses the application and 4 (when in use) otherwise,
// never 0: nobody is ever asked.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/bus_connection.h"
#include "platform/linux/bus_location_manager.h"
#include "platform/linux/desktop.h"
#include "platform/linux/desktop_id.h"
#include "platform/linux/geoclue_configuration.h"
#include "platform/linux/location_paths.h"
#include "platform/linux/location_reading.h"
#include "platform/linux/off_causes.h"
#include "platform/linux/question_bus.h"

namespace orvane::linuxplatform {
namespace {

constexpr const char* service = "org.freedesktop.GeoClue2";
constexpr const char* managerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* managerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* clientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* locationInterface = "org.freedesktop.GeoClue2.Location";

// Where GeoClue looks for its configuration (SYSCONFDIR "/geoclue" in
// gclue-config.c, /etc on every distribution's build).
constexpr const char* configurationFolder = "/etc/geoclue";

// GeoClue's accuracy levels: none, and exact (the best there is).
constexpr std::uint32_t accuracyNone = 0;
constexpr std::uint32_t accuracyExact = 8;

// GeoClue's refusals at Start that are no answer about the application:
// the agent's switch (MaxAccuracyLevel 0), and no agent at all (in
// gclue-service-client.c, 2.6 and 2.7 alike).
constexpr std::string_view geolocationDisabled = "Geolocation disabled";
constexpr std::string_view disallowedNoAgent = "disallowed, no agent";

// A GeoClue that the bus starts for the helper's questions has no agent yet:
// agents register once its name appears, and it keeps a GetClient waiting
// until one of the caller's user has (gclue-service-manager.c). Waiting only
// the usual budget would take an agent slow to register, on a busy desktop,
// for none.
constexpr std::chrono::seconds agentRegistrationBudget{3};

// Whether GeoClue's name has an owner, asked of the bus itself: false where
// the next question will have the bus start GeoClue. A bus that cannot be
// had is GeoClue's absence; any other failure is taken for a GeoClue already
// running, as before this question.
bool geoClueRunning(QuestionBus& bus, std::string& absence) {
  Message hasOwner =
      methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "NameHasOwner");
  const char* name = service;
  if (!hasOwner ||
      !dbus_message_append_args(hasOwner.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    return true;
  }
  QuestionAnswer answer = bus.ask(*hasOwner, "the system bus");
  absence = std::move(answer.absence);
  dbus_bool_t owned = TRUE;
  if (answer.reply && !dbus_message_get_args(answer.reply.get(), nullptr, DBUS_TYPE_BOOLEAN, &owned,
                                             DBUS_TYPE_INVALID)) {
    owned = TRUE;
  }
  return owned;
}

// When a question of this process had the bus start GeoClue, where one
// did: its sources have yet to say what they have.
std::atomic<BusConnection::Clock::rep> geoClueStartedAt{0};

// The accuracy level in `value`, a u or a variant holding one.
std::optional<std::uint32_t> accuracyLevelIn(DBusMessageIter& value) {
  if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_VARIANT) {
    DBusMessageIter inner;
    dbus_message_iter_recurse(&value, &inner);
    return accuracyLevelIn(inner);
  }
  if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_UINT32) return std::nullopt;
  dbus_uint32_t level = 0;
  dbus_message_iter_get_basic(&value, &level);
  return level;
}

// The available accuracy in a reply to Get, where it holds one.
std::optional<std::uint32_t> availableAccuracy(DBusMessage& reply) {
  DBusMessageIter value;
  if (!dbus_message_iter_init(&reply, &value)) return std::nullopt;
  return accuracyLevelIn(value);
}

// True where `signal` is the manager of `owner` saying that its available
// accuracy is above none now.
bool accuracyCameUp(DBusMessage& signal, const std::string& owner) {
  DBusMessageIter arguments;
  const char* interface = nullptr;
  if (!dbus_message_is_signal(&signal, DBUS_INTERFACE_PROPERTIES, "PropertiesChanged") ||
      !dbus_message_has_path(&signal, managerPath) ||
      !dbus_message_has_sender(&signal, owner.c_str()) ||
      !dbus_message_iter_init(&signal, &arguments) ||
      dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_STRING) {
    return false;
  }
  dbus_message_iter_get_basic(&arguments, &interface);
  if (std::string_view(interface) != managerInterface || !dbus_message_iter_next(&arguments)) {
    return false;
  }
  bool up = false;
  forEachProperty(arguments, [&up](const char* name, DBusMessageIter& value) {
    if (std::string_view(name) != "AvailableAccuracyLevel") return true;
    const std::optional<std::uint32_t> level = accuracyLevelIn(value);
    up = level && *level != accuracyNone;
    return false;
  });
  return up;
}

// Asks the bus, within `budget`, for the changes of the available accuracy
// of `owner`'s manager, so that the question connection sees them come.
void watchAvailableAccuracy(QuestionBus& bus, const std::string& owner,
                            BusConnection::Clock::duration budget) {
  const Message subscribe = addMatch(
      "type='signal',sender='" + owner + "',path='" + managerPath + "',interface='" +
      DBUS_INTERFACE_PROPERTIES + "',member='PropertiesChanged',arg0='" + managerInterface + "'");
  if (subscribe) bus.ask(*subscribe, "the system bus", budget);
}

// GeoClue's available accuracy reads none until its sources have said what
// they have, and 2.7's web source, the only source of a desktop without a
// GPS, says so only once it has found its service reachable, which for a
// name takes a lookup (on_network_changed() and locate_url_checked_cb() in
// gclue-web-source.c); meanwhile a client started would get each source as
// it comes (on_avail_accuracy_level_changed() in gclue-locator.c). So a
// GeoClue that answered none (`owner`, watched since: watchAvailableAccuracy())
// is asked again and given until its sources' budget ends to come up: one
// question's budget, or where this process had the bus start it, what is
// left of the agent's budget from that start, which the agent's own wait
// shares. False, with the cause, where it stays at none.
std::string sourceCause(QuestionBus& bus, const std::string& owner) {
  const auto now = BusConnection::Clock::now();
  const BusConnection::Clock::rep startedAt = geoClueStartedAt.load();
  const auto deadline =
      startedAt == 0
          ? now + questionBudget
          : std::max(now,
                     BusConnection::Clock::time_point(BusConnection::Clock::duration(startedAt)) +
                         agentRegistrationBudget);
  QuestionAnswer again = askProperty(
      bus, {"GeoClue", owner.c_str(), managerPath, managerInterface, "AvailableAccuracyLevel"});
  if (!again.absence.empty()) return again.absence;
  // A GeoClue that does not answer now says nothing either way.
  if (!again.reply || dbus_message_get_type(again.reply.get()) == DBUS_MESSAGE_TYPE_ERROR ||
      availableAccuracy(*again.reply) != accuracyNone ||
      bus.awaitSignal([&owner](DBusMessage& signal) { return accuracyCameUp(signal, owner); },
                      deadline - BusConnection::Clock::now())) {
    return "";
  }
  return offcause::withDetail(
      offcause::noSource,
      "available accuracy none " +
          (startedAt != 0
               ? std::to_string(agentRegistrationBudget.count()) + " s after GeoClue's start"
               : "for " + std::to_string(questionBudget.count()) + " s"));
}

// What GeoClue's configuration says of this application for this user, who
// is the user the bus tells GeoClue the client belongs to.
AuthorizationStatus configuredStatus() {
  std::vector<ConfigurationText> files;
  for (const std::string& path : geoClueConfigurationFiles(configurationFolder)) {
    files.push_back(readConfigurationFile(path));
  }
  return configurationRefuses(files, desktopId(), geteuid()) ? authorization::denied
                                                             : authorization::authorizedWhenInUse;
}

// The client that the question before the run got from GeoClue, and the
// question connection it belongs to: GeoClue keeps a client for as long as
// its connection lasts.
struct QuestionClient {
  unsigned connection = 0;  // QuestionBus::connectionNumber()
  std::string path;
  std::string owner;  // GeoClue's unique name
};

QuestionClient& questionClient() {
  static QuestionClient client;
  return client;
}

// What the first question found of GeoClue.
struct GeoClueAnswer {
  std::string offCause;      // where GeoClue counts as absent, why
  bool answered = false;     // false where it said nothing in time
  bool startedNow = false;   // the question had the bus start it
  std::string owner;         // the unique name that answered
  bool noSourceYet = false;  // its available accuracy read none, and is watched since
};

// Is there a system bus, with GeoClue, and what available accuracy does it
// give? The bus's NameHasOwner and GeoClue's answer share one budget.
GeoClueAnswer askGeoClue(QuestionBus& bus) {
  GeoClueAnswer found;
  const auto asked = BusConnection::Clock::now();
  const auto deadline = asked + questionBudget;
  found.startedNow = !geoClueRunning(bus, found.offCause);
  if (!found.offCause.empty()) return found;
  QuestionAnswer answer = askProperty(
      bus, {"GeoClue", service, managerPath, managerInterface, "AvailableAccuracyLevel"},
      deadline - BusConnection::Clock::now());
  found.offCause = std::move(answer.absence);
  // Other failures say nothing about GeoClue either.
  const Message& reply = answer.reply;
  if (!found.offCause.empty() || !reply ||
      dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
    return found;
  }
  found.answered = true;
  if (found.startedNow) {
    BusConnection::Clock::rep none = 0;
    geoClueStartedAt.compare_exchange_strong(none, asked.time_since_epoch().count());
  }
  const char* answeredBy = dbus_message_get_sender(reply.get());
  found.owner = answeredBy != nullptr ? answeredBy : service;
  // None may be no source yet: watched from now on, while the agent is
  // asked for.
  found.noSourceYet = availableAccuracy(*reply) == accuracyNone;
  if (found.noSourceYet) {
    watchAvailableAccuracy(bus, found.owner, deadline - BusConnection::Clock::now());
  }
  return found;
}

// Does an agent serve this user? GeoClue answers GetClient only once an
// agent of the caller's user has registered, and holds it until then
// (gclue-service-manager.c), and it has just answered the first question, so
// a GetClient that it holds is waiting for the agent. Without Start the
// client shows nobody anything, and it goes with the connection. The cause
// where no agent serves, else empty, with GeoClue's reply in `client`.
std::string agentCause(QuestionBus& bus, bool startedNow, Message& client) {
  const Message getClient = methodCall(service, managerPath, managerInterface, "GetClient");
  if (!getClient) return "";
  const std::chrono::seconds agentBudget = startedNow ? agentRegistrationBudget : questionBudget;
  QuestionAnswer answer = bus.ask(*getClient, "GeoClue", agentBudget);
  if (!answer.absence.empty()) return answer.absence;
  if (!answer.reply) {
    return offcause::withDetail(offcause::noAgent, "GetClient had no answer within " +
                                                       std::to_string(agentBudget.count()) + " s" +
                                                       (startedNow ? " of GeoClue's start" : ""));
  }
  client = std::move(answer.reply);
  return "";
}

// Keeps the client that GetClient's reply names for the run, which goes on
// on the same connection.
void keepForTheRun(QuestionBus& bus, DBusMessage& clientReply) {
  const std::optional<std::string> path = objectPathIn(clientReply);
  const char* owner = dbus_message_get_sender(&clientReply);
  if (path && owner != nullptr) questionClient() = {bus.connectionNumber(), *path, owner};
}

// Is the desktop's switch off? The switch shows at Start in a location run,
// GeoClue's own answer; the status report, which starts nothing, asks the
// portal. Its Lockdown speaks for GeoClue's agent only where both follow
// GNOME's switch: -gnome and -gtk read org.gnome.system.location, and the
// portal falls back to them on any desktop (portal-impl.c), where another
// agent may serve. The cause where it is off, else empty.
std::string switchCause(RunKind run) {
  std::string cause;
  if (run == RunKind::statusReport && isGnomeDesktop(currentDesktop())) locationSwitchOff(cause);
  return cause;
}

class GeoClueManager final : public BusLocationManager {
 public:
  GeoClueManager() : BusLocationManager("GeoClue", "GeoClue's") {}

 private:
  // GeoClue's configuration files are its word until its client says
  // otherwise.
  AuthorizationStatus readInitialStatus() override { return configuredStatus(); }

  void beginUpdates() override {
    const unsigned asked = systemQuestions().connectionNumber();
    if (connect(systemQuestions())) adoptedConnection = asked;
  }

  void registered(DBusMessage& hello) override {
    if (reportIfError(hello)) return;
    // The connection that asked for an agent before the run already has
    // its client: GeoClue would only hand the same one out again.
    if (const QuestionClient& asked = questionClient();
        !asked.path.empty() && asked.connection == adoptedConnection) {
      useClient(asked.path, asked.owner);
      return;
    }
    Message getClient = methodCall(service, managerPath, managerInterface, "GetClient");
    call(getClient, [this](DBusMessage& reply) { clientCreated(reply); });
  }

  void clientCreated(DBusMessage& reply) {
    if (reportIfError(reply)) return;
    const std::optional<std::string> path = objectPathIn(reply);
    if (!path) {
      reportFailure(locationErrorOf("cannot read GeoClue's client"));
      return;
    }
    const char* sender = dbus_message_get_sender(&reply);
    useClient(*path, sender != nullptr ? sender : "");
  }

  // Updates are taken only from `owner`, the connection of the GeoClue that
  // made the client, and everything about the client goes to it: the
  // well-known name may pass to another connection during the run, and
  // GeoClue broadcasts its signals, which the bus matches against a
  // well-known name's owner of the moment.
  void useClient(const std::string& path, const std::string& owner) {
    clientPath = path;
    geoClueName = owner;
    // The bus keeps the order of one connection's messages: the updates are
    // subscribed to, and the properties set, before the client starts.
    subscribe(matchRule({.sender = geoClueName,
                         .interface = clientInterface,
                         .member = "LocationUpdated",
                         .path = clientPath}));
    // GeoClue stops a running client, with no error, when the agent's switch
    // turns off: only its Active property tells.
    subscribe(matchRule({.sender = geoClueName,
                         .interface = DBUS_INTERFACE_PROPERTIES,
                         .member = "PropertiesChanged",
                         .path = clientPath,
                         .arg0 = clientInterface}));
    call(setProperty("DesktopId", desktopId()));
    call(setProperty("RequestedAccuracyLevel", accuracyExact));
    Message start = methodCall(geoClueName.c_str(), clientPath.c_str(), clientInterface, "Start");
    call(start, [this](DBusMessage& startReply) { started(startReply); });
  }

  template <typename Value>
  Message setProperty(const char* name, Value value) {
    Message message =
        methodCall(geoClueName.c_str(), clientPath.c_str(), DBUS_INTERFACE_PROPERTIES, "Set");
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
    if (errorName(reply) == DBUS_ERROR_ACCESS_DENIED) {
      // Refusals that are about the desktop, not the application: location
      // services off, as the questions before the run would have found.
      const std::string message = errorMessage(reply);
      if (message.starts_with(geolocationDisabled)) {
        reportFailure(servicesOff(offcause::withDetail(offcause::switchOff, describe(reply))));
        return;
      }
      if (message.find(disallowedNoAgent) != std::string::npos) {
        reportFailure(servicesOff(offcause::withDetail(offcause::noAgent, describe(reply))));
        return;
      }
    }
    if (!reportIfError(reply)) return;
    if (errorName(reply) != DBUS_ERROR_ACCESS_DENIED) return;
    // The refusal is GeoClue's answer to the permission question.
    reportStatus(authorization::denied);
  }

  // The client's properties, from GeoClue: Active going false is the agent
  // stopping the client, the desktop's switch turned off mid-run
  // (on_agent_props_changed in gclue-service-client.c). Should the switch
  // come back on, GeoClue would start the client again, but the run has no
  // reason to believe it will.
  void clientPropertiesChanged(DBusMessage& signal) {
    DBusMessageIter arguments;
    const char* interface = nullptr;
    if (!dbus_message_iter_init(&signal, &arguments) ||
        dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_STRING) {
      return;
    }
    dbus_message_iter_get_basic(&arguments, &interface);
    if (std::string_view(interface) != clientInterface || !dbus_message_iter_next(&arguments)) {
      return;
    }
    bool inactive = false;
    forEachProperty(arguments, [&inactive](const char* name, DBusMessageIter& value) {
      if (std::string_view(name) != "Active" ||
          dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_BOOLEAN) {
        return true;
      }
      dbus_bool_t active = TRUE;
      dbus_message_iter_get_basic(&value, &active);
      inactive = !active;
      return false;
    });
    if (inactive) {
      reportFailure(servicesOff(offcause::withDetail(
          offcause::switchedOffDuringRun, "GeoClue stopped the client: Active is false")));
    }
  }

  bool fromOurClient(DBusMessage& signal) const {
    return !geoClueName.empty() && dbus_message_has_path(&signal, clientPath.c_str()) &&
           dbus_message_has_sender(&signal, geoClueName.c_str());
  }

  void signalled(DBusMessage& signal) override {
    if (!fromOurClient(signal)) return;
    if (dbus_message_is_signal(&signal, DBUS_INTERFACE_PROPERTIES, "PropertiesChanged")) {
      clientPropertiesChanged(signal);
      return;
    }
    if (!dbus_message_is_signal(&signal, clientInterface, "LocationUpdated")) return;
    const char* previous = nullptr;
    const char* current = nullptr;
    if (!dbus_message_get_args(&signal, nullptr, DBUS_TYPE_OBJECT_PATH, &previous,
                               DBUS_TYPE_OBJECT_PATH, &current, DBUS_TYPE_INVALID)) {
      reportFailure(locationErrorOf("cannot read GeoClue's location update"));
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
    if (reportIfError(reply)) return;
    DBusMessageIter properties;
    reportReading(dbus_message_iter_init(&reply, &properties) ? &properties : nullptr);
  }

  // The question connection this manager took over, where it took one.
  unsigned adoptedConnection = 0;
  std::string clientPath;
  std::string geoClueName;
  // The latest location not read yet, and whether a read is under way.
  std::string nextLocation;
  bool reading = false;
};

}  // namespace

bool geoClueAvailable(RunKind run, std::string& offCause) {
  QuestionBus& bus = systemQuestions();
  const GeoClueAnswer geoClue = askGeoClue(bus);
  offCause = geoClue.offCause;
  if (!offCause.empty()) return false;
  // A GeoClue that is merely slow says nothing about itself, and is asked
  // nothing more: the run finds out.
  if (!geoClue.answered) return true;
  Message client;
  offCause = agentCause(bus, geoClue.startedNow, client);
  if (!offCause.empty()) return false;
  if (client) keepForTheRun(bus, *client);
  if (geoClue.noSourceYet) offCause = sourceCause(bus, geoClue.owner);
  if (offCause.empty()) offCause = switchCause(run);
  return offCause.empty();
}

std::unique_ptr<LocationManager> createGeoClueManager() {
  return std::make_unique<GeoClueManager>();
}

}  // namespace orvane::linuxplatform
