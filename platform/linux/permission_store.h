// The desktop portal's permission store on the session bus, read without
// asking anyone anything.
#pragma once

#include <string>

#include "platform/linux/permission_rules.h"

namespace orvane::linuxplatform {

// The entry of `application` in `table` under `id`, asked on the session
// bus's question connection and waited for at most a question's budget. No value where the
// store cannot be read: no session bus, no application id, the store's name
// hidden by the sandbox's bus filter (the usual case inside Flatpak), or no
// answer in time. A table that does not exist yet holds no entry.
StoreEntry readPermission(const char* table, const char* id, const std::string& application);

}  // namespace orvane::linuxplatform
