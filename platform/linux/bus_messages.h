// D-Bus messages as this layer builds and reads them: method calls, match
// rules, a{sv} options and dictionaries, object paths, and the text of
// errors. Nothing here needs a bus, so that its tests need none.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace orvane::linuxplatform {

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A method call, or a null message where there is no memory for one.
Message methodCall(const char* destination, const char* path, const char* interface,
                   const char* method);

// The bus's AddMatch for `rule`, or a null message where there is no memory
// for one.
Message addMatch(const std::string& rule);

// A match rule for the signals `member` of `interface` that `sender` sends,
// only from `path` and only with `arg0` as first argument where those are
// given.
struct SignalMatch {
  std::string sender;
  const char* interface = nullptr;
  const char* member = nullptr;
  std::string path = {};  // any, where empty
  std::string arg0 = {};  // any, where empty
};
std::string matchRule(const SignalMatch& match);

// The element of the desktop portal's object paths that names a caller: its
// unique name without the colon, dots as underscores (":1.7" gives "1_7").
std::string senderElement(std::string uniqueName);

// The object path that `reply` holds as its first argument, where it holds
// one.
std::optional<std::string> objectPathIn(DBusMessage& reply);

// The error reply's name, or empty for any other message.
std::string errorName(DBusMessage& reply);

// The message an error reply carries, or empty where it carries none.
std::string errorMessage(DBusMessage& error);

// True where `reply` is an error whose name begins with `prefix`.
bool isError(DBusMessage& reply, const char* prefix);

// "NAME: message" for an error reply, or the name alone where it carries no
// message.
std::string describe(DBusMessage& error);

// Appends a value of a{sv} whose values are strings or 32-bit unsigned
// integers.
struct Option {
  const char* key;
  const char* text = nullptr;  // a string value, or
  std::uint32_t number = 0;    // a number, where text is null
};
bool appendOptions(DBusMessageIter& into, std::initializer_list<Option> options);

// Appends a variant holding one string or one 32-bit unsigned integer.
bool appendVariant(DBusMessageIter& into, const char* text);
bool appendVariant(DBusMessageIter& into, std::uint32_t number);

// The D-Bus type of the value at `iterator`, as its signature ("?" where
// there is no memory to tell).
std::string signatureOf(DBusMessageIter& iterator);

// Calls `visit` with the name and the variant's content of each entry of the
// a{sv} at `dictionary`, in order, until it answers false. False where
// `dictionary` is not an a{sv}.
bool forEachProperty(DBusMessageIter& dictionary,
                     const std::function<bool(const char* name, DBusMessageIter& value)>& visit);

// `value` in the shortest form that reads back the same ("0.5", "inf"), with
// whole numbers written out in full, as the diagnostics give numbers.
std::string numberText(double value);

}  // namespace orvane::linuxplatform
