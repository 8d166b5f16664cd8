// The questions asked before the main loop runs, and the one connection to
// each bus that they share (question_bus.h).
#include "platform/linux/question_bus.h"

#include <utility>

#include "platform/linux/off_causes.h"

namespace orvane::linuxplatform {

QuestionAnswer QuestionBus::ask(DBusMessage& message, const char* service,
                                BusConnection::Clock::duration budget) {
  std::lock_guard lock(guard);
  QuestionAnswer answer;
  const std::string bus = busName;
  const auto deadline = BusConnection::Clock::now() + budget;
  if (connection && !connection->connected()) connection.reset();
  if (!connection) {
    const std::string where = address();
    if (where.empty()) {
      answer.absence = noAddress;
      return answer;
    }
    auto fresh = std::make_unique<BusConnection>();
    if (std::string why = fresh->open(where, bus, budget); !why.empty()) {
      answer.absence = std::move(why);
      return answer;
    }
    connection = std::move(fresh);
    ++connectionsMade;
  }
  answer.reply = connection->callAndWait(message, deadline);
  // A bus that fails before answering is no usable bus.
  const bool error =
      !answer.reply || dbus_message_get_type(answer.reply.get()) == DBUS_MESSAGE_TYPE_ERROR;
  if (error && !connection->connected()) {
    connection.reset();
    answer.absence = "the " + bus + " closed the connection";
    answer.reply.reset();
    return answer;
  }
  if (!answer.reply || !error) return answer;
  const std::string name = errorName(*answer.reply);
  if (name == DBUS_ERROR_SERVICE_UNKNOWN || name == DBUS_ERROR_NAME_HAS_NO_OWNER) {
    answer.absence = offcause::notOnBus(service, bus, describe(*answer.reply));
  } else if (isError(*answer.reply, "org.freedesktop.DBus.Error.Spawn.")) {
    answer.absence = offcause::cannotStart(service, describe(*answer.reply));
  }
  if (!answer.absence.empty()) answer.reply.reset();
  return answer;
}

bool QuestionBus::awaitSignal(const std::function<bool(DBusMessage&)>& wanted,
                              BusConnection::Clock::duration budget) {
  std::lock_guard lock(guard);
  if (!connection || !connection->connected()) return false;
  return connection->awaitSignal(wanted, BusConnection::Clock::now() + budget);
}

unsigned QuestionBus::connectionNumber() {
  std::lock_guard lock(guard);
  return connection && connection->connected() ? connectionsMade : 0;
}

std::unique_ptr<BusConnection> QuestionBus::take() {
  std::lock_guard lock(guard);
  if (connection && !connection->connected()) connection.reset();
  return std::move(connection);
}

QuestionBus& systemQuestions() {
  static QuestionBus bus(
      "system bus", systemBusAddress,
      "no system bus (DBUS_SYSTEM_BUS_ADDRESS names only entries that would start a program)");
  return bus;
}

QuestionBus& sessionQuestions() {
  static QuestionBus bus("session bus", sessionBusAddress,
                         "no session bus (DBUS_SESSION_BUS_ADDRESS is not set, or names only "
                         "entries that would start a program)");
  return bus;
}

QuestionAnswer askProperty(QuestionBus& bus, const PropertyQuestion& question,
                           BusConnection::Clock::duration budget) {
  Message get = methodCall(question.destination, question.path, DBUS_INTERFACE_PROPERTIES, "Get");
  if (!get || !dbus_message_append_args(get.get(), DBUS_TYPE_STRING, &question.interface,
                                        DBUS_TYPE_STRING, &question.property, DBUS_TYPE_INVALID)) {
    return {};
  }
  return bus.ask(*get, question.service, budget);
}

}  // namespace orvane::linuxplatform
