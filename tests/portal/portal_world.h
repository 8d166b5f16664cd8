// The portal world of one case (tests/portal/world.sh): the GeoClue world,
// a private session bus with the real permission store and portal, a
// scripted dialog backend, and xdg-dbus-proxy with Flatpak's filter in front
// of it. Programs run in it as a Flatpak application, or on the host.
#pragma once

#include <string>
#include <vector>

#include "tests/geoclue/world.h"
#include "tests/helper_process.h"

namespace orvane::testing {

class PortalWorld : public World {
 public:
  PortalWorld();

  // The world script, for requireWorld().
  static std::string script();

  // Runs `program` as the Flatpak application behind the proxy, with each
  // of `binds` (paths of the machine) in its sandbox too.
  HelperResult runAsApp(const std::string& program, std::vector<std::string> arguments,
                        const std::vector<std::string>& binds = {}) const;
  // Runs `program` on the world's machine, outside any sandbox, with the
  // world's session and system buses, on a desktop named `desktop`
  // (XDG_CURRENT_DESKTOP): GNOME unless told, whose one switch the world's
  // agent and Lockdown follow together.
  HelperResult runOnHost(const std::string& program, std::vector<std::string> arguments,
                         const std::string& desktop = "GNOME") const;

  // The world's own portal client (portal_tool.py) as the application.
  HelperResult client(std::vector<std::string> arguments) const;

  // The application's Flatpak id.
  std::string appId() const { return file("app-id"); }

  // The dialog's answer from now on: grant, deny, cancel, error or never.
  void answer(const std::string& word) const;

  // The permission store, through its own D-Bus API from outside the
  // sandbox. `permission` prints the entry's permissions space-separated, ""
  // for none in an existing table, or "error NAME".
  std::string permission(const std::string& table, const std::string& id,
                         const std::string& app) const;
  // Empty when the entry was written, else what went wrong.
  std::string setPermission(const std::string& table, const std::string& id, const std::string& app,
                            const std::vector<std::string>& values) const;

  // What the backend recorded since the world came up, once every run in
  // between has ended: "dialog APP ANSWER" and "call INTERFACE.MEMBER" lines.
  std::vector<std::string> records() const;
  // The dialogs among them.
  std::vector<std::string> dialogs() const;
  // The calls among them to the Location portal.
  std::vector<std::string> locationCalls() const;

 protected:
  // A world built on this one by `script`, which passes the portal world's
  // commands on to it.
  explicit PortalWorld(std::string script);
};

}  // namespace orvane::testing
