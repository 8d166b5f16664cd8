// Connections and calls: private libdbus connections to the system and
// session buses, driven by the main loop or waited on for a bounded time.
#pragma once

#include <dbus/dbus.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/bus_messages.h"
#include "platform/posix/main_loop.h"

namespace orvane::linuxplatform {

// The system bus: DBUS_SYSTEM_BUS_ADDRESS where it is set, else the
// machine's; either way without the entries that would start a program
// (withoutLaunchers()), so empty where the variable names only such.
std::string systemBusAddress();

// The session bus that DBUS_SESSION_BUS_ADDRESS names, without the entries
// that would start a program: empty where none is left. libdbus would start
// a bus of its own for an "autolaunch:" entry, and the helper never does.
std::string sessionBusAddress();

// How long each question asked before the main loop runs may take, the
// connection to its bus included: buses, and the services on them, answer in
// milliseconds.
inline constexpr std::chrono::seconds questionBudget{1};

// Owns one connection of its own, never shared with libdbus's shared
// connections or with another thread.
class BusConnection {
 public:
  using Clock = std::chrono::steady_clock;

  BusConnection() = default;
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;
  ~BusConnection();

  // Connects to `address`, authenticates and says Hello, once, waiting for
  // none of it past `budget` from now. Empty when the connection is ready;
  // else why not, for a person, with the bus named by `busName` ("system
  // bus"): it cannot be reached at all (no socket there, say), it closed the
  // connection or refused Hello, or it did not answer in time, which a bus
  // whose listen backlog is full, or that never answers, comes to.
  std::string open(const std::string& address, const std::string& busName, Clock::duration budget);

  // Where the budget given to open() ends: what else the question asks is
  // asked within it.
  Clock::time_point deadline() const { return budgetEnd; }

  // The connection's unique name on the bus, from Hello's reply.
  std::string uniqueName() const;

  using ReplyHandler = std::function<void(DBusMessage& reply)>;
  // Sends `message` and calls `onReply` with its reply, or with an error
  // message (from the bus, or from libdbus when the call times out after
  // `timeout`, libdbus's default 25 s unless given), as the main loop
  // processes the connection. False where the call could not even be queued.
  bool call(
      DBusMessage& message, ReplyHandler onReply,
      std::chrono::milliseconds timeout = std::chrono::milliseconds(DBUS_TIMEOUT_USE_DEFAULT));

  // Called with every signal that reaches the connection, on the thread that
  // processes it.
  void onSignal(std::function<void(DBusMessage& signal)> handler);

  // Lets the main loop process the connection, from now on only there and
  // so only on the main thread. `registered` is called through the loop with
  // Hello's reply: the connection's own calls go after it. `lost` is called
  // once, on the main thread, should the connection drop.
  void attachToMainLoop(std::function<void(DBusMessage& helloReply)> registered,
                        std::function<void(const std::string& why)> lost);

  // Before attachToMainLoop() only: sends `message` and processes the
  // connection on the calling thread until the reply is in or `deadline`
  // passes. Null when no reply came, in time or at all (see connected());
  // an error reply where the call failed.
  Message callAndWait(DBusMessage& message, Clock::time_point deadline);

  // Before attachToMainLoop() only: processes the connection on the calling
  // thread until a signal comes for which `wanted` answers true, or
  // `deadline` passes; true where one came. Only the signals that a match
  // rule asked the bus for come at all.
  bool awaitSignal(const std::function<bool(DBusMessage& signal)>& wanted,
                   Clock::time_point deadline);

  bool connected() const;

 private:
  static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* self);
  // The watches libdbus asks for until the main loop takes the connection
  // over: callAndWait() polls them itself, never for longer than it may.
  static dbus_bool_t keepWatch(DBusWatch* watch, void* self);
  static void dropWatch(DBusWatch* watch, void* self);
  void takeName(DBusMessage& helloReply);
  // Dispatches what comes in, polling the connection's own watches, until
  // `done` answers true (then true), or the deadline passes or the
  // connection drops (false).
  bool processUntil(const std::function<bool()>& done, Clock::time_point deadline);

  DBusConnection* connection = nullptr;
  Clock::time_point budgetEnd;
  std::vector<DBusWatch*> ownWatches;
  Message helloReply;
  std::function<void(DBusMessage&)> signalHandler;
  std::function<void(DBusMessage&)> awaited;  // while awaitSignal() waits
  std::function<void(const std::string&)> onLost;
  bool lostReported = false;
  bool attached = false;
  posix::MainLoop::WatchId dispatcher = 0;
};

}  // namespace orvane::linuxplatform
