// Connections and calls (bus_connection.h): libdbus's watches and timeouts
// on the main loop, or polled here for a bounded wait.
#include "platform/linux/bus_connection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/c_locale.h"
#include "platform/linux/bus_address.h"

namespace orvane::linuxplatform {
namespace {

using Clock = posix::MainLoop::Clock;
using WatchId = posix::MainLoop::WatchId;

short pollEvents(unsigned flags) {
  short events = 0;
  if ((flags & DBUS_WATCH_READABLE) != 0) events |= POLLIN;
  if ((flags & DBUS_WATCH_WRITABLE) != 0) events |= POLLOUT;
  return events;
}

unsigned watchFlags(short revents) {
  unsigned flags = 0;
  if ((revents & POLLIN) != 0) flags |= DBUS_WATCH_READABLE;
  if ((revents & POLLOUT) != 0) flags |= DBUS_WATCH_WRITABLE;
  if ((revents & POLLHUP) != 0) flags |= DBUS_WATCH_HANGUP;
  if ((revents & (POLLERR | POLLNVAL)) != 0) flags |= DBUS_WATCH_ERROR;
  return flags;
}

// libdbus's watches and timeouts become watches of the main loop, and stop
// being watched whenever libdbus lets go of them, removed or freed.
struct Watched {
  WatchId id = 0;
  Clock::time_point armed = Clock::now();  // for timeouts: when the interval began
};

void forget(void* data) {
  auto* watched = static_cast<Watched*>(data);
  posix::mainLoop().unwatch(watched->id);
  delete watched;
}

dbus_bool_t addWatch(DBusWatch* watch, void*) {
  auto* watched = new Watched;
  watched->id = posix::mainLoop().watch(
      [watch] {
        posix::MainLoop::WatchState state;
        if (!dbus_watch_get_enabled(watch)) return state;
        state.descriptor = dbus_watch_get_unix_fd(watch);
        state.events = pollEvents(dbus_watch_get_flags(watch));
        return state;
      },
      [watch] {
        // The loop says only that the descriptor is ready; libdbus wants to
        // know for what, hang-ups included.
        pollfd descriptor{dbus_watch_get_unix_fd(watch), pollEvents(dbus_watch_get_flags(watch)),
                          0};
        if (poll(&descriptor, 1, 0) <= 0) return;
        dbus_watch_handle(watch, watchFlags(descriptor.revents));
      });
  dbus_watch_set_data(watch, watched, forget);
  return TRUE;
}

void removeWatch(DBusWatch* watch, void*) { dbus_watch_set_data(watch, nullptr, nullptr); }

dbus_bool_t addTimeout(DBusTimeout* timeout, void*) {
  auto* watched = new Watched;
  watched->id = posix::mainLoop().watch(
      [timeout, watched] {
        posix::MainLoop::WatchState state;
        if (dbus_timeout_get_enabled(timeout)) {
          state.due =
              watched->armed + std::chrono::milliseconds(dbus_timeout_get_interval(timeout));
        }
        return state;
      },
      [timeout, watched] {
        // A timeout repeats until libdbus removes it, which it may do inside
        // the handler: nothing here is touched after it.
        watched->armed = Clock::now();
        dbus_timeout_handle(timeout);
      });
  dbus_timeout_set_data(timeout, watched, forget);
  return TRUE;
}

void toggleTimeout(DBusTimeout* timeout, void*) {
  if (auto* watched = static_cast<Watched*>(dbus_timeout_get_data(timeout))) {
    watched->armed = Clock::now();
  }
}

void removeTimeout(DBusTimeout* timeout, void*) {
  dbus_timeout_set_data(timeout, nullptr, nullptr);
}

void replied(DBusPendingCall* pending, void* handler) {
  Message reply(dbus_pending_call_steal_reply(pending));
  if (reply) (*static_cast<BusConnection::ReplyHandler*>(handler))(*reply);
}

void deleteHandler(void* handler) { delete static_cast<BusConnection::ReplyHandler*>(handler); }

// A connection being made on a thread of its own, and what it came to.
struct Connecting {
  std::mutex guard;
  std::condition_variable settled;
  bool done = false;
  bool abandoned = false;  // the caller stopped waiting
  DBusConnection* connection = nullptr;
  std::string failure;
};

enum class Connected { yes, no, notYet };

// dbus_connection_open_private() connects with a blocking connect(), which
// waits for as long as the bus's listen backlog stays full, and libdbus has
// no way to bound it. So it runs on a thread of its own, waited for until
// `deadline`. A thread still connecting then is left behind: it closes what
// it gets and ends on its own, or with the process.
Connected connectWithin(const std::string& address, Clock::time_point deadline,
                        DBusConnection*& connection, std::string& failure) {
  auto connecting = std::make_shared<Connecting>();
  try {
    std::thread([connecting, address] {
      DBusError error;
      dbus_error_init(&error);
      DBusConnection* made = dbus_connection_open_private(address.c_str(), &error);
      std::lock_guard lock(connecting->guard);
      if (connecting->abandoned) {
        if (made != nullptr) {
          dbus_connection_close(made);
          dbus_connection_unref(made);
        }
      } else {
        connecting->connection = made;
        if (made == nullptr) {
          connecting->failure = error.message != nullptr ? error.message : "cannot connect";
        }
        connecting->done = true;
        connecting->settled.notify_one();
      }
      dbus_error_free(&error);
    }).detach();
  } catch (const std::system_error& error) {
    failure = std::string("no thread to connect on: ") + error.what();
    return Connected::no;
  }
  std::unique_lock lock(connecting->guard);
  if (!connecting->settled.wait_until(lock, deadline, [&] { return connecting->done; })) {
    connecting->abandoned = true;
    return Connected::notYet;
  }
  connection = connecting->connection;
  failure = connecting->failure;
  return connection != nullptr ? Connected::yes : Connected::no;
}

// "1 s", "0.5 s": a budget as the diagnostics give it.
std::string secondsText(Clock::duration budget) {
  return numberText(std::chrono::duration<double>(budget).count()) + " s";
}

}  // namespace

std::string systemBusAddress() {
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return withoutLaunchers(address);
  return "unix:path=/var/run/dbus/system_bus_socket";
}

std::string sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr ? withoutLaunchers(address) : "";
}

BusConnection::~BusConnection() {
  if (connection == nullptr) return;
  if (attached) posix::mainLoop().unwatch(dispatcher);
  // Closing drops the pending calls and their handlers with them, and lets
  // go of every watch and timeout.
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
}

std::string BusConnection::open(const std::string& address, const std::string& busName,
                                Clock::duration budget) {
  budgetEnd = Clock::now() + budget;
  dbus_threads_init_default();
  std::string failure;
  switch (connectWithin(address, budgetEnd, connection, failure)) {
    case Connected::yes:
      break;
    case Connected::no:
      return "cannot connect to the " + busName + ": " + failure;
    case Connected::notYet:
      return "the " + busName + " did not answer within " + secondsText(budget) +
             " (no connection yet)";
  }
  // The process lives on when a bus goes away: the run reports it.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  dbus_connection_add_filter(connection, &BusConnection::filter, this, nullptr);
  // libdbus's own blocking calls may poll() without a limit while they
  // authenticate; these watches are polled here, within the budget.
  dbus_connection_set_watch_functions(connection, keepWatch, dropWatch, nullptr, this, nullptr);
  const Message hello = methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  if (!hello) return "cannot say Hello to the " + busName + ": out of memory";
  helloReply = callAndWait(*hello, budgetEnd);
  if (!helloReply) {
    if (!connected()) return "the " + busName + " closed the connection";
    return "the " + busName + " did not answer within " + secondsText(budget) +
           (dbus_connection_get_is_authenticated(connection) ? " (Hello unanswered)"
                                                             : " (authentication unanswered)");
  }
  if (dbus_message_get_type(helloReply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
    return "the " + busName + " refused Hello (" + describe(*helloReply) + ")";
  }
  takeName(*helloReply);
  if (uniqueName().empty()) return "the " + busName + " gave no unique name in reply to Hello";
  return "";
}

dbus_bool_t BusConnection::keepWatch(DBusWatch* watch, void* self) {
  static_cast<BusConnection*>(self)->ownWatches.push_back(watch);
  return TRUE;
}

void BusConnection::dropWatch(DBusWatch* watch, void* self) {
  std::erase(static_cast<BusConnection*>(self)->ownWatches, watch);
}

void BusConnection::takeName(DBusMessage& reply) {
  const char* name = nullptr;
  if (dbus_message_get_type(&reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
      dbus_message_get_args(&reply, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    dbus_bus_set_unique_name(connection, name);
  }
}

std::string BusConnection::uniqueName() const {
  const char* name = dbus_bus_get_unique_name(connection);
  return name != nullptr ? name : "";
}

bool BusConnection::call(DBusMessage& message, ReplyHandler onReply,
                         std::chrono::milliseconds timeout) {
  DBusPendingCall* pending = nullptr;
  if (!dbus_connection_send_with_reply(connection, &message, &pending,
                                       static_cast<int>(timeout.count())) ||
      pending == nullptr) {
    return false;
  }
  // Nothing processes the connection between sending and this, so the reply
  // cannot have come in already.
  const bool set = dbus_pending_call_set_notify(
      pending, replied, new ReplyHandler(std::move(onReply)), deleteHandler);
  dbus_pending_call_unref(pending);
  return set;
}

void BusConnection::onSignal(std::function<void(DBusMessage&)> handler) {
  signalHandler = std::move(handler);
}

DBusHandlerResult BusConnection::filter(DBusConnection*, DBusMessage* message, void* data) {
  auto& self = *static_cast<BusConnection*>(data);
  if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
    if (self.onLost && !self.lostReported) {
      self.lostReported = true;
      self.onLost("closed by the bus");
    }
  } else if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL) {
    if (self.awaited) self.awaited(*message);
    if (self.signalHandler) self.signalHandler(*message);
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void BusConnection::attachToMainLoop(std::function<void(DBusMessage&)> registered,
                                     std::function<void(const std::string&)> lost) {
  onLost = std::move(lost);
  attached = true;
  DBusConnection* self = connection;
  // Messages that have come in are handed out before the loop waits again.
  dispatcher = posix::mainLoop().watch(
      [self] {
        posix::MainLoop::WatchState state;
        if (dbus_connection_get_dispatch_status(self) == DBUS_DISPATCH_DATA_REMAINS) {
          state.due = Clock::now();
        }
        return state;
      },
      [self] {
        // Handlers run inside and may end the process.
        while (dbus_connection_dispatch(self) == DBUS_DISPATCH_DATA_REMAINS) {
        }
      });
  // The loop's watches take over from the connection's own: libdbus adds
  // each to the loop before it lets go of the old.
  dbus_connection_set_watch_functions(connection, addWatch, removeWatch, nullptr, nullptr, nullptr);
  dbus_connection_set_timeout_functions(connection, addTimeout, removeTimeout, toggleTimeout,
                                        nullptr, nullptr);
  posix::mainLoop().schedule(
      Clock::now(), [this, registered = std::move(registered)] { registered(*helloReply); });
}

Message BusConnection::callAndWait(DBusMessage& message, Clock::time_point deadline) {
  DBusPendingCall* pending = nullptr;
  // No timeout of libdbus's: nothing but this loop would ever act on it.
  if (!dbus_connection_send_with_reply(connection, &message, &pending, DBUS_TIMEOUT_INFINITE) ||
      pending == nullptr) {
    return nullptr;
  }
  Message reply;
  if (processUntil([pending] { return dbus_pending_call_get_completed(pending) != FALSE; },
                   deadline)) {
    reply.reset(dbus_pending_call_steal_reply(pending));
  }
  dbus_pending_call_cancel(pending);
  dbus_pending_call_unref(pending);
  return reply;
}

bool BusConnection::awaitSignal(const std::function<bool(DBusMessage& signal)>& wanted,
                                Clock::time_point deadline) {
  bool seen = false;
  awaited = [&](DBusMessage& signal) { seen = seen || wanted(signal); };
  processUntil([&seen] { return seen; }, deadline);
  awaited = nullptr;
  return seen;
}

bool BusConnection::processUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  std::vector<pollfd> descriptors;
  std::vector<DBusWatch*> polled;
  for (;;) {
    while (!done() &&
           dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS) {
      dbus_connection_dispatch(connection);
    }
    if (done()) return true;
    // A connection that drops takes its calls with it, unanswered.
    if (!connected() || Clock::now() >= deadline) return false;
    descriptors.clear();
    polled.clear();
    for (DBusWatch* watch : ownWatches) {
      if (!dbus_watch_get_enabled(watch)) continue;
      descriptors.push_back(
          pollfd{dbus_watch_get_unix_fd(watch), pollEvents(dbus_watch_get_flags(watch)), 0});
      polled.push_back(watch);
    }
    // poll()'s own timeout, not the main loop's wait: the questions are
    // asked before the loop runs, and the status report's outside it.
    if (poll(descriptors.data(), descriptors.size(), posix::pollMilliseconds(deadline)) < 0 &&
        errno != EINTR) {
      return false;
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      // Handling one watch may have let go of another.
      if (descriptors[i].revents == 0 ||
          std::find(ownWatches.begin(), ownWatches.end(), polled[i]) == ownWatches.end()) {
        continue;
      }
      dbus_watch_handle(polled[i], watchFlags(descriptors[i].revents));
    }
  }
}

bool BusConnection::connected() const { return dbus_connection_get_is_connected(connection); }

}  // namespace orvane::linuxplatform
