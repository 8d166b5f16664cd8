// The floor of the status report on GeoClue: the least a program can do to
// ask what the report's question asks. It connects to the system bus that
// DBUS_SYSTEM_BUS_ADDRESS names (authentication and Hello), asks GeoClue's
// manager for a client once, and exits with 0 once it has the client's
// path. Built and linked as the helper is, libdbus included, so that the two
// differ only in what they do.
#include <dbus/dbus.h>

int main() {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
  if (bus == nullptr) return 1;
  DBusMessage* getClient =
      dbus_message_new_method_call("org.freedesktop.GeoClue2", "/org/freedesktop/GeoClue2/Manager",
                                   "org.freedesktop.GeoClue2.Manager", "GetClient");
  if (getClient == nullptr) return 1;
  constexpr int replyMilliseconds = 1000;
  DBusMessage* reply =
      dbus_connection_send_with_reply_and_block(bus, getClient, replyMilliseconds, &error);
  const char* path = nullptr;
  const bool answered =
      reply != nullptr &&
      dbus_message_get_args(reply, &error, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
  // Nothing is released: the process ends here, as the helper's runs do.
  return answered ? 0 : 1;
}
