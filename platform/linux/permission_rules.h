// What the portal's permission store says, as the platform's status codes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/notification_center.h"
#include "location/location_services.h"

namespace orvane::linuxplatform {

// An application's entry in one of the store's tables: the permissions it
// lists, empty where the application has none; no value where the store
// could not be read at all.
using StoreEntry = std::optional<std::vector<std::string>>;

// The location table keeps ["NONE", TIME] for a refusal and the granted
// accuracy (["EXACT", TIME], ["CITY", TIME], ...) otherwise. An entry of
// fewer than two strings, like none at all, means the user will be asked,
// and a level the portal does not know refuses, as it does for the portal.
// An unreadable store gives 4 in a location run, where the desktop answers
// from what it kept as soon as the session starts, and 0 in the status
// report, where nothing can be said.
AuthorizationStatus locationStatusFrom(const StoreEntry& entry, bool locationRun);

// The notification settings' code: 1 (denied) where the notification table
// says ["no"]; 2 (authorized) otherwise, the portal's default, which is also
// all an unreadable store allows.
NotificationAuthorizationStatus notificationStatusFrom(const StoreEntry& entry);

}  // namespace orvane::linuxplatform
