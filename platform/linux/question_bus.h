// The questions asked before the main loop runs, and the one connection to
// each bus that they share.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "platform/linux/bus_connection.h"

namespace orvane::linuxplatform {

// An answer to one question.
struct QuestionAnswer {
  // Where the service asked counts as absent: the bus cannot be had within
  // the budget, it drops the connection, it has no such service, or the
  // service cannot start. Why, for the cause of location services off;
  // empty otherwise.
  std::string absence;
  // The reply where there is one: the answer, or an error that says nothing
  // of the service's absence and that the caller judges. Null where the bus
  // answered but the service did not within the budget: a slow service says
  // nothing either way.
  Message reply;
};

// One connection to a bus, opened by the first question that needs it and
// kept for the rest of the run, so that the status report's two readings of
// the location word, the second in the notification answer, cost one
// connection, one authentication and one Hello, not one each; a location run
// hands it on to its location manager once the questions are over. Questions
// may come from any thread, one at a time; a connection that has dropped is
// made again for the next question.
class QuestionBus {
 public:
  // `busName` is "system bus" or "session bus", for the diagnostics;
  // `address` gives the bus's address, read at each connection, and
  // `noAddress` says why there is no bus where it gives none.
  QuestionBus(const char* busName, std::string (*address)(), const char* noAddress)
      : busName(busName), address(address), noAddress(noAddress) {}

  // Asks `message` of `service` (its name for a person, such as "GeoClue"),
  // waiting at most `budget` from now, connecting included where the
  // connection is made now. Asking starts the service where the bus starts it
  // on demand. No address at all is a bus that cannot be had.
  QuestionAnswer ask(DBusMessage& message, const char* service,
                     BusConnection::Clock::duration budget = questionBudget);

  // Waits at most `budget` from now, on the connection the questions before
  // made, for a signal for which `wanted` answers true: true where one came.
  // Only what a match rule asked for comes (addMatch(), asked first).
  bool awaitSignal(const std::function<bool(DBusMessage& signal)>& wanted,
                   BusConnection::Clock::duration budget);

  // Which connection answers now: a number of its own for every connection
  // made, so that what one connection was given (a GeoClue client, say) can
  // be told from another's. 0 while there is none.
  unsigned connectionNumber();

  // Gives up the connection, where there is one still connected, to be
  // driven by the main loop from now on; null otherwise.
  std::unique_ptr<BusConnection> take();

  const char* name() const { return busName; }
  std::string currentAddress() const { return address(); }
  const char* noAddressCause() const { return noAddress; }

 private:
  const char* busName;
  std::string (*address)();
  const char* noAddress;
  std::mutex guard;
  std::unique_ptr<BusConnection> connection;
  unsigned connectionsMade = 0;
};

// The buses of this process: the system bus (GeoClue), and the session bus
// (the desktop portal and its permission store).
QuestionBus& systemQuestions();
QuestionBus& sessionQuestions();

// Reads one property of a service: the reply holds its value in a variant.
struct PropertyQuestion {
  const char* service;  // the service's name for a person, such as "GeoClue"
  const char* destination;
  const char* path;
  const char* interface;
  const char* property;
};
QuestionAnswer askProperty(QuestionBus& bus, const PropertyQuestion& question,
                           BusConnection::Clock::duration budget = questionBudget);

}  // namespace orvane::linuxplatform
