// The desktop portal's permission store on the session bus, read without
// asking anyone anything (permission_store.h).
#include "platform/linux/permission_store.h"

#include "platform/linux/bus_connection.h"
#include "platform/linux/question_bus.h"

namespace orvane::linuxplatform {
namespace {

constexpr const char* storeService = "org.freedesktop.impl.portal.PermissionStore";
constexpr const char* storePath = "/org/freedesktop/impl/portal/PermissionStore";
constexpr const char* storeInterface = "org.freedesktop.impl.portal.PermissionStore";
constexpr const char* noSuchTable = "org.freedesktop.portal.Error.NotFound";

}  // namespace

StoreEntry readPermission(const char* table, const char* id, const std::string& application) {
  // libdbus aborts the process on a string argument that is not UTF-8.
  if (application.empty() || !dbus_validate_utf8(application.c_str(), nullptr)) {
    return std::nullopt;
  }
  Message get = methodCall(storeService, storePath, storeInterface, "GetPermission");
  const char* app = application.c_str();
  if (!get || !dbus_message_append_args(get.get(), DBUS_TYPE_STRING, &table, DBUS_TYPE_STRING, &id,
                                        DBUS_TYPE_STRING, &app, DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  const Message reply = sessionQuestions().ask(*get, "the permission store").reply;
  if (!reply) return std::nullopt;
  if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
    if (errorName(*reply) == noSuchTable) return std::vector<std::string>{};
    return std::nullopt;
  }
  DBusMessageIter arguments;
  if (!dbus_message_iter_init(reply.get(), &arguments) ||
      dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(&arguments) != DBUS_TYPE_STRING) {
    return std::nullopt;
  }
  std::vector<std::string> permissions;
  DBusMessageIter element;
  dbus_message_iter_recurse(&arguments, &element);
  for (; dbus_message_iter_get_arg_type(&element) == DBUS_TYPE_STRING;
       dbus_message_iter_next(&element)) {
    const char* permission = nullptr;
    dbus_message_iter_get_basic(&element, &permission);
    permissions.emplace_back(permission);
  }
  return permissions;
}

}  // namespace orvane::linuxplatform
