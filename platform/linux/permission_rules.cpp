#include "platform/linux/permission_rules.h"

namespace orvane::linuxplatform {

AuthorizationStatus locationStatusFrom(const StoreEntry& entry, bool locationRun) {
  if (!entry) {
    return locationRun ? authorization::authorizedWhenInUse : authorization::notDetermined;
  }
  if (entry->empty()) return authorization::notDetermined;
  return entry->front() == "NONE" ? authorization::denied : authorization::authorizedWhenInUse;
}

NotificationAuthorizationStatus notificationStatusFrom(const StoreEntry& entry) {
  return entry && !entry->empty() && entry->front() == "no" ? notificationAuthorization::denied
                                                            : notificationAuthorization::authorized;
}

}  // namespace orvane::linuxplatform
