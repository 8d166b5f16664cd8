// D-Bus messages as this layer builds and reads them (bus_messages.h).
#include "platform/linux/bus_messages.h"

#include <cmath>
#include <cstring>

#include "app/c_locale.h"

namespace orvane::linuxplatform {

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

std::string matchRule(const SignalMatch& match) {
  std::string rule = "type='signal',sender='" + match.sender + "'";
  if (!match.path.empty()) rule += ",path='" + match.path + "'";
  rule += std::string(",interface='") + match.interface + "',member='" + match.member + "'";
  if (!match.arg0.empty()) rule += ",arg0='" + match.arg0 + "'";
  return rule;
}

std::string senderElement(std::string uniqueName) {
  if (!uniqueName.empty() && uniqueName.front() == ':') uniqueName.erase(0, 1);
  for (char& character : uniqueName) {
    if (character == '.') character = '_';
  }
  return uniqueName;
}

std::optional<std::string> objectPathIn(DBusMessage& reply) {
  const char* path = nullptr;
  if (!dbus_message_get_args(&reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID) ||
      path == nullptr) {
    return std::nullopt;
  }
  return path;
}

std::string errorName(DBusMessage& reply) {
  const char* name = dbus_message_get_error_name(&reply);
  return name != nullptr ? name : "";
}

bool isError(DBusMessage& reply, const char* prefix) {
  const char* name = dbus_message_get_error_name(&reply);
  return name != nullptr && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

std::string errorMessage(DBusMessage& error) {
  const char* message = nullptr;
  if (!dbus_message_get_args(&error, nullptr, DBUS_TYPE_STRING, &message, DBUS_TYPE_INVALID) ||
      message == nullptr) {
    return "";
  }
  return message;
}

std::string describe(DBusMessage& error) {
  std::string text = errorName(error);
  if (text.empty()) text = "unnamed error";
  if (const std::string message = errorMessage(error); !message.empty()) text += ": " + message;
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

std::string signatureOf(DBusMessageIter& iterator) {
  char* signature = dbus_message_iter_get_signature(&iterator);
  if (signature == nullptr) return "?";
  std::string text = signature;
  dbus_free(signature);
  return text;
}

std::string numberText(double value) {
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) return formatDouble("%.0f", value);
  std::string text;
  for (int digits = 1; digits <= 17; ++digits) {
    text = formatDouble(("%." + std::to_string(digits) + "g").c_str(), value);
    if (readDouble(text) == value) break;
  }
  return text;
}

}  // namespace orvane::linuxplatform
