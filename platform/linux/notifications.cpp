// Notification settings on a Linux desktop.
//
// The freedesktop notification service has no consent model: any program in
// the session may post. So outside a sandbox there is no question still open,
// and the settings say "authorized". GNOME keeps a switch per application
// (org.gnome.desktop.notifications.application, key `enable`, read by GNOME
// Shell's messageTray.js), which is not read here: the helper links no
// settings library, and the switch is keyed by the application's desktop
// file. Inside a sandbox, the desktop portal keeps a per-application switch
// in its permission store, which says "denied" where the user turned the
// application's notifications off.
#include "app/notification_center.h"
#include "platform/linux/permission_store.h"
#include "platform/linux/sandbox.h"

namespace orvane {

bool getNotificationSettings(std::function<void(std::int64_t authorizationStatus)> completion) {
  using namespace linuxplatform;
  // Answered at once, on the calling thread: outside a sandbox there is
  // nothing to ask, and inside one the store is read within its own bounded
  // wait, which the watchdog bounds too, from wherever its timer is
  // delivered. A thread of its own would only cost every status report the
  // thread's start and end.
  const Sandbox& box = sandbox();
  const StoreEntry entry = box.confined
                               ? readPermission("notifications", "notification", box.applicationId)
                               : StoreEntry{};
  completion(notificationStatusFrom(entry));
  return true;
}

}  // namespace orvane
