#include "platform/linux/bus.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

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

// The D-Bus type of the value at `iterator`, as its signature.
std::string signatureOf(DBusMessageIter& iterator) {
  char* signature = dbus_message_iter_get_signature(&iterator);
  if (signature == nullptr) return "?";
  std::string text = signature;
  dbus_free(signature);
  return text;
}

std::string numberText(double value) {
  std::array<char, 32> text{};
  const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), written.ptr);
}

// "1 s", "0.5 s": a budget as the diagnostics give it.
std::string secondsText(Clock::duration budget) {
  return numberText(std::chrono::duration<double>(budget).count()) + " s";
}

}  // namespace

Message methodCall(const char* destination, const char* path, const char* interface,
                   const char* method) {
  return Message(dbus_message_new_method_call(destination, path, interface, method));
}

Message addMatch(const std::string& rule) {
  Message message = methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch");
  const char* text = rule.c_str();
  if (message &&
      !dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
    message.reset();
  }
  return message;
}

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
    // poll()'s own timeout, not the main loop's wait: this may run on
    // another thread, such as the status report's notification thread.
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

std::string errorName(DBusMessage& reply) {
  const char* name = dbus_message_get_error_name(&reply);
  return name != nullptr ? name : "";
}

bool isError(DBusMessage& reply, const char* prefix) {
  const char* name = dbus_message_get_error_name(&reply);
  return name != nullptr && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

std::string describe(DBusMessage& error) {
  std::string text = errorName(error);
  if (text.empty()) text = "unnamed error";
  const char* message = nullptr;
  if (dbus_message_get_args(&error, nullptr, DBUS_TYPE_STRING, &message, DBUS_TYPE_INVALID) &&
      message != nullptr) {
    text += ": ";
    text += message;
  }
  return text;
}

bool appendVariant(DBusMessageIter& into, const char* text) {
  DBusMessageIter variant;
  return dbus_message_iter_open_container(&into, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING,
                                          &variant) &&
         dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &text) &&
         dbus_message_iter_close_container(&into, &variant);
}

bool appendVariant(DBusMessageIter& into, std::uint32_t number) {
  DBusMessageIter variant;
  const dbus_uint32_t value = number;
  return dbus_message_iter_open_container(&into, DBUS_TYPE_VARIANT, DBUS_TYPE_UINT32_AS_STRING,
                                          &variant) &&
         dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &value) &&
         dbus_message_iter_close_container(&into, &variant);
}

bool appendOptions(DBusMessageIter& into, std::initializer_list<Option> options) {
  DBusMessageIter array;
  if (!dbus_message_iter_open_container(&into, DBUS_TYPE_ARRAY, "{sv}", &array)) return false;
  for (const Option& option : options) {
    DBusMessageIter entry;
    if (!dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) ||
        !dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &option.key) ||
        !(option.text != nullptr ? appendVariant(entry, option.text)
                                 : appendVariant(entry, option.number)) ||
        !dbus_message_iter_close_container(&array, &entry)) {
      return false;
    }
  }
  return dbus_message_iter_close_container(&into, &array);
}

bool forEachProperty(DBusMessageIter& dictionary,
                     const std::function<bool(const char* name, DBusMessageIter& value)>& visit) {
  if (signatureOf(dictionary) != "a{sv}") return false;
  DBusMessageIter entries;
  dbus_message_iter_recurse(&dictionary, &entries);
  for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&entries)) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&entries, &entry);
    const char* name = nullptr;
    dbus_message_iter_get_basic(&entry, &name);
    dbus_message_iter_next(&entry);
    DBusMessageIter value;
    dbus_message_iter_recurse(&entry, &value);
    if (!visit(name, value)) break;
  }
  return true;
}

bool readLocation(DBusMessageIter& dictionary, Fix& fix, std::string& problem) {
  problem.clear();
  if (const std::string signature = signatureOf(dictionary); signature != "a{sv}") {
    problem = "not a dictionary of properties (type '" + signature + "', not 'a{sv}')";
    return false;
  }
  struct Number {
    const char* name;
    double* value;
    std::string wrong;  // what is wrong with it, where something is
    bool given = false;
  };
  std::array<Number, 3> numbers{{{"Latitude", &fix.latitude, "", false},
                                 {"Longitude", &fix.longitude, "", false},
                                 {"Accuracy", &fix.horizontalAccuracy, "", false}}};
  bool stamped = false;
  std::string wrongStamp;
  forEachProperty(dictionary, [&](const char* name, DBusMessageIter& value) {
    const std::string type = signatureOf(value);
    if (std::strcmp(name, "Timestamp") == 0) {
      stamped = true;
      wrongStamp.clear();
      if (type != "(tt)") {
        wrongStamp = "Timestamp is of type '" + type + "', not '(tt)'";
        return true;
      }
      DBusMessageIter moment;
      dbus_message_iter_recurse(&value, &moment);
      dbus_uint64_t seconds = 0;
      dbus_uint64_t microseconds = 0;
      dbus_message_iter_get_basic(&moment, &seconds);
      dbus_message_iter_next(&moment);
      dbus_message_iter_get_basic(&moment, &microseconds);
      fix.timestamp = static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6;
      return true;
    }
    for (Number& number : numbers) {
      if (std::strcmp(name, number.name) != 0) continue;
      number.given = true;
      number.wrong.clear();
      if (type != DBUS_TYPE_DOUBLE_AS_STRING) {
        number.wrong = std::string(number.name) + " is of type '" + type + "', not a double";
        break;
      }
      dbus_message_iter_get_basic(&value, number.value);
      if (!std::isfinite(*number.value)) {
        number.wrong =
            std::string(number.name) + " is not finite (" + numberText(*number.value) + ")";
      }
      break;
    }
    return true;
  });
  const auto add = [&problem](const std::string& what) {
    if (!problem.empty()) problem += "; ";
    problem += what;
  };
  for (const Number& number : numbers) {
    if (!number.given) {
      add(std::string("no ") + number.name);
    } else if (!number.wrong.empty()) {
      add(number.wrong);
    }
  }
  if (!wrongStamp.empty()) add(wrongStamp);
  if (!problem.empty()) return false;
  // Only a source that gives no moment of its own is taken to speak of now.
  if (!stamped) fix.timestamp = presentMoment();
  return true;
}

}  // namespace orvane::linuxplatform
