// Location services through the desktop portal on the session bus, for a
// process inside an application sandbox.
//
// The portal asks the user, through the desktop, when a location session
// starts, and keeps the answer per application in its permission store. A
// manager's status begins from that store (read, never written, and never by
// starting a session) and follows the portal's answers to the session.
//
// The desktop's own location switch is the portal's Lockdown
// (disable-location, which -gnome and -gtk bind to
// org.gnome.system.location's `enabled`, the user's switch in GNOME's
// Settings): CreateSession and Start answer NotAllowed while it is set
// (location.c), and a session already running just goes silent, since
// GeoClue stops the portal's own client without a word.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/report.h"
#include "platform/linux/bus_connection.h"
#include "platform/linux/bus_location_manager.h"
#include "platform/linux/location_paths.h"
#include "platform/linux/off_causes.h"
#include "platform/linux/permission_store.h"
#include "platform/linux/question_bus.h"
#include "platform/linux/sandbox.h"

namespace orvane::linuxplatform {
namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* locationInterface = "org.freedesktop.portal.Location";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr const char* sessionInterface = "org.freedesktop.portal.Session";
constexpr const char* notAllowed = "org.freedesktop.portal.Error.NotAllowed";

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

// How long a running session may stay silent before the run asks the
// portal again whether the switch is still on: a session switched off gets
// no word from the portal, and GeoClue's sources update about once a second
// while they have something.
constexpr double silenceBeforeCheck = 3;

// Errors at CreateSession that mean the portal has no location service for
// this application since the question before the run: it has gone, or has
// lost its location interface.
bool meansPortalGone(DBusMessage& error) {
  const std::string name = errorName(error);
  return name == DBUS_ERROR_SERVICE_UNKNOWN || name == DBUS_ERROR_NAME_HAS_NO_OWNER ||
         name == DBUS_ERROR_UNKNOWN_METHOD || name == DBUS_ERROR_UNKNOWN_INTERFACE ||
         name == DBUS_ERROR_UNKNOWN_OBJECT || isError(error, "org.freedesktop.DBus.Error.Spawn.");
}

// Location.CreateSession for an exact session named by `token`: asks
// nobody anything, and fails with NotAllowed while the switch is off.
Message createSession(const std::string& token) {
  Message create = methodCall(portalService, portalPath, locationInterface, "CreateSession");
  if (!create) return create;
  DBusMessageIter arguments;
  dbus_message_iter_init_append(create.get(), &arguments);
  if (!appendOptions(arguments, {{.key = "session_handle_token", .text = token.c_str()},
                                 {.key = "accuracy", .number = accuracyExact}})) {
    return nullptr;
  }
  return create;
}

// Session.Close for the session that `created`, CreateSession's reply,
// names; null where it names none.
Message closeSession(DBusMessage& created) {
  const std::optional<std::string> path = objectPathIn(created);
  if (!path) return nullptr;
  return methodCall(portalService, path->c_str(), sessionInterface, "Close");
}

// A token of its own for each session made only to ask: one closed just
// before may still be on its way out.
std::string checkToken() {
  static std::atomic<unsigned> made{0};
  return "orvane_check_" + std::to_string(++made);
}

AuthorizationStatus readStoredStatus(RunKind run) {
  const Sandbox& box = sandbox();
  return locationStatusFrom(readPermission("location", "location", box.applicationId),
                            run == RunKind::location);
}

// The status a new manager begins from. A location run reads the store
// once, for the initial status and its locator's manager alike, so that the
// run costs one bounded question, not two; the status report reads it
// afresh at every reading.
AuthorizationStatus initialStatus(RunKind run) {
  if (run != RunKind::location) return readStoredStatus(run);
  static const AuthorizationStatus once = readStoredStatus(run);
  return once;
}

class PortalManager final : public BusLocationManager {
 public:
  explicit PortalManager(RunKind askingRun)
      : BusLocationManager("the desktop portal", "the portal's"), run(askingRun) {}

 private:
  AuthorizationStatus readInitialStatus() override { return initialStatus(run); }

  // The request's path carries the unique name, which comes with Hello's
  // reply (registered()).
  void beginUpdates() override { connect(sessionQuestions()); }

  void subscribeToResponse(const std::string& path) {
    requestPaths.push_back(path);
    subscribe(matchRule({.sender = portalService,
                         .interface = requestInterface,
                         .member = "Response",
                         .path = path}));
  }

  void registered(DBusMessage& reply) override {
    if (reportIfError(reply)) return;
    const std::string element = senderElement(bus->uniqueName());
    // Subscribed before anything is asked, so that no answer can pass
    // unseen; the bus keeps the order of one connection's messages.
    subscribeToResponse(std::string(portalPath) + "/request/" + element + "/" + requestToken);
    subscribe(matchRule({.sender = portalService,
                         .interface = locationInterface,
                         .member = "LocationUpdated",
                         .path = portalPath}));
    call(createSession(sessionToken), [this](DBusMessage& created) { sessionCreated(created); });
  }

  void sessionCreated(DBusMessage& reply) {
    // The session's own CreateSession is the run's question about the
    // switch: it asks nobody, and comes at once. The other refusals here are
    // a portal gone since the question before the run.
    if (errorName(reply) == notAllowed) {
      reportFailure(servicesOff(offcause::withDetail(offcause::switchOff, describe(reply))));
      return;
    }
    if (meansPortalGone(reply)) {
      reportFailure(servicesOff(offcause::withDetail(offcause::portalGone, describe(reply))));
      return;
    }
    if (reportIfError(reply)) return;
    const std::optional<std::string> path = objectPathIn(reply);
    if (!path) {
      reportFailure(locationErrorOf("cannot read the portal's location session"));
      return;
    }
    sessionPath = *path;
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
    // Set between CreateSession and Start (location.c checks at both).
    if (errorName(reply) == notAllowed) {
      reportFailure(
          servicesOff(offcause::withDetail(offcause::switchedOffDuringRun, describe(reply))));
      return;
    }
    if (reportIfError(reply)) return;
    const std::optional<std::string> path = objectPathIn(reply);
    if (!path) {
      reportFailure(locationErrorOf("cannot read the portal's request"));
      return;
    }
    // A portal that does not build the path from the token answers on the
    // one it returns.
    if (!isRequestPath(path->c_str())) subscribeToResponse(*path);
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
      reportFailure(locationErrorOf("cannot read the portal's response"));
      return;
    }
    dbus_message_iter_get_basic(&arguments, &response);
    if (response == responseStarted) {
      watchForSilence();
      if (currentStatus() != authorization::authorizedWhenInUse) {
        reportStatus(authorization::authorizedWhenInUse);
      }
    } else if (response == responseRefused) {
      reportStatus(authorization::denied);
    } else {
      // Not a refusal, and final: the portal could not start the session,
      // and has closed it without a Closed signal
      // (handle_start_in_thread_func() in location.c calls session_close()
      // for every response but 0), so no position can arrive in this run.
      // Nobody said no, and the cause may pass before the next run: the run
      // ends at once with the line its watchdog would write, rather than
      // waiting out its wait for nothing.
      reportFailure(LocationError{
          "org.freedesktop.portal.Request", static_cast<std::int64_t>(response),
          "the desktop portal closed the location session (response " + std::to_string(response) +
              ") without starting it: no position can arrive in this run. GeoClue is missing "
              "behind the portal or refuses it (by its configuration, for the desktop's switch, "
              "or because its agent restarted since the portal's first session, until the portal "
              "or GeoClue restarts), or the dialog failed (before portal 1.21 also one left open "
              "for 25 s)"});
      finishAtLastResort();  // ends the process with the timeout line
    }
  }

  // From the session's start on, a silence of `silenceBeforeCheck` has the
  // run ask the portal, with a session that asks nobody, whether the switch
  // has been turned off; only while the run waits, which is as long as the
  // process lives, and while there is a bus to ask on.
  void watchForSilence() {
    if (silenceWatch != 0) return;
    heard();
    silenceWatch = posix::mainLoop().watch(
        [this] {
          posix::MainLoop::WatchState state;
          if (!checking && bus->connected()) {
            state.due = lastHeard + posix::durationOf(silenceBeforeCheck);
          }
          return state;
        },
        [this] { checkSwitch(); });
  }

  void heard() { lastHeard = posix::MainLoop::Clock::now(); }

  void checkSwitch() {
    checking = true;
    const bool sent = call(
        createSession(checkToken()),
        [this](DBusMessage& reply) {
          checking = false;
          heard();
          if (errorName(reply) == notAllowed) {
            reportFailure(servicesOff(offcause::withDetail(
                offcause::switchedOffDuringRun,
                "no update for " + std::to_string(static_cast<int>(silenceBeforeCheck)) +
                    " s, and a new session is refused: " + describe(reply))));
            return;
          }
          // Any other answer, or none within the budget, says nothing.
          if (dbus_message_get_type(&reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            if (const Message close = closeSession(reply)) {
              call(
                  close, [](DBusMessage&) {}, questionBudget);
            }
          }
        },
        questionBudget);
    if (!sent) {
      // Said once: the next try comes after another silence.
      checking = false;
      heard();
    }
  }

  void locationUpdated(DBusMessage& signal) {
    DBusMessageIter arguments;
    const char* session = nullptr;
    if (!dbus_message_iter_init(&signal, &arguments) ||
        dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_OBJECT_PATH) {
      reportFailure(locationErrorOf("cannot read the portal's location update"));
      return;
    }
    dbus_message_iter_get_basic(&arguments, &session);
    if (sessionPath != session) return;  // another session's update
    heard();
    reportReading(dbus_message_iter_next(&arguments) ? &arguments : nullptr);
  }

  const RunKind run;
  std::vector<std::string> requestPaths;
  std::string sessionPath;
  std::string portalName;
  // The silence watch, once the session has started: when the session was
  // last heard from, and whether a check is under way.
  posix::MainLoop::WatchId silenceWatch = 0;
  posix::MainLoop::Clock::time_point lastHeard;
  bool checking = false;
};

}  // namespace

bool portalAvailable(RunKind run, std::string& offCause) {
  // Reading the interface's version starts the portal where it is not
  // running yet, and fails where it exports no location interface (it
  // exports one only while some backend of the desktop's can ask the user).
  QuestionAnswer answer =
      askProperty(sessionQuestions(),
                  {"the desktop portal", portalService, portalPath, locationInterface, "version"});
  if (!answer.absence.empty()) {
    offCause = std::move(answer.absence);
    return false;
  }
  // A portal that is merely slow says nothing either way: the run finds out.
  const Message& reply = answer.reply;
  if (!reply) return true;
  if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
    const std::string name = errorName(*reply);
    if (name == DBUS_ERROR_INVALID_ARGS || name == DBUS_ERROR_UNKNOWN_INTERFACE ||
        name == DBUS_ERROR_UNKNOWN_PROPERTY || name == DBUS_ERROR_UNKNOWN_METHOD) {
      offCause = offcause::withDetail(offcause::noLocationInterface, describe(*reply));
      return false;
    }
    return true;
  }
  // A location run learns of the switch from its own session, at once; the
  // status report, which starts none, asks with one that it closes again.
  return run == RunKind::location || !locationSwitchOff(offCause);
}

bool locationSwitchOff(std::string& cause) {
  QuestionBus& bus = sessionQuestions();
  const Message create = createSession(checkToken());
  if (!create) return false;
  const QuestionAnswer answer = bus.ask(*create, "the desktop portal");
  // No portal, no bus, or no answer in time: nothing known of the switch.
  if (!answer.reply) return false;
  if (errorName(*answer.reply) == notAllowed) {
    cause = offcause::withDetail(offcause::switchOff, describe(*answer.reply));
    return true;
  }
  if (dbus_message_get_type(answer.reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return false;
  if (const Message close = closeSession(*answer.reply)) bus.ask(*close, "the desktop portal");
  return false;
}

std::unique_ptr<LocationManager> createPortalManager(RunKind run) {
  return std::make_unique<PortalManager>(run);
}

}  // namespace orvane::linuxplatform
