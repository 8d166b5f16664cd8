// What the portal's permission store says, as the platform's status codes
// (permission_rules.h).
#include "platform/linux/permission_rules.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace orvane::linuxplatform {

AuthorizationStatus locationStatusFrom(const StoreEntry& entry, bool locationRun) {
  if (!entry) {
    return locationRun ? authorization::authorizedWhenInUse : authorization::notDetermined;
  }
  // As the portal reads it (get_location_permissions() in location.c): an
  // entry of fewer than two strings is none, and the user is asked; of a
  // level, only the names it knows grant, and any other, as NONE, refuses.
  if (entry->size() < 2) return authorization::notDetermined;
  constexpr std::string_view granting[] = {"COUNTRY", "CITY", "NEIGHBORHOOD", "STREET", "EXACT"};
  return std::find(std::begin(granting), std::end(granting), entry->front()) != std::end(granting)
             ? authorization::authorizedWhenInUse
             : authorization::denied;
}

NotificationAuthorizationStatus notificationStatusFrom(const StoreEntry& entry) {
  return entry && !entry->empty() && entry->front() == "no" ? notificationAuthorization::denied
                                                            : notificationAuthorization::authorized;
}

}  // namespace orvane::linuxplatform
