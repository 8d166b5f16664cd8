#!/usr/bin/python3
"""The GNOME world's own hand on the desktop's location switch, with the
buses that DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS name.

  desktop_tool.py agent SHELL_PID
      Waits until GNOME Shell (process SHELL_PID) is GeoClue's agent. Exits 3
      where the shell hangs in the fork that starts ibus-daemon (below).
  desktop_tool.py switch on|off SHELL_PID [--when-in-use]
      `gsettings set org.gnome.system.location enabled true|false`, as a user
      would, then waits until every party that follows the switch has taken
      it: GNOME Shell's GeoClue agent (MaxAccuracyLevel) and the Lockdown of
      both portal backends (disable-location). With --when-in-use it first
      waits until GeoClue serves a client (the manager's InUse), so that the
      switch comes in the middle of a run.

Waits are bounded: one that runs out says what was still missing and exits 1.

GNOME Shell 43 starts ibus-daemon with GLib.spawn_async and a JavaScript
child-setup function (js/misc/ibusManager.js, _spawn). Now and then the forked
child blocks on a GType lock that another thread held at the fork, and the
shell waits for it for ever, before it registers its agent. Such a child is a
copy of the shell that never executes anything.
"""
import os
import subprocess
import sys

from gi.repository import Gio, GLib

GEOCLUE = "org.freedesktop.GeoClue2"
MANAGER_PATH = "/org/freedesktop/GeoClue2/Manager"
AGENT_PATH = "/org/freedesktop/GeoClue2/Agent"
AGENT = "org.freedesktop.GeoClue2.Agent"
DESKTOP_PATH = "/org/freedesktop/portal/desktop"
LOCKDOWN = "org.freedesktop.impl.portal.Lockdown"
BACKENDS = ("org.freedesktop.impl.portal.desktop.gnome",
            "org.freedesktop.impl.portal.desktop.gtk")
PROPERTIES = "org.freedesktop.DBus.Properties"
ACCURACY_EXACT = 8  # GClueAccuracyLevel
BOUND = 20  # seconds
FIRST_LOOK = 5  # seconds: a shell registers its agent in about one


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def connect(variable):
    return Gio.DBusConnection.new_for_address_sync(
        os.environ[variable],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def bus_call(bus, method, argument, reply):
    return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", method, argument, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]


def connection_of(bus, pid):
    """The unique name of the process's connection to the bus, or None."""
    for name in bus_call(bus, "ListNames", None, "(as)"):
        if not name.startswith(":"):
            continue
        try:
            found = bus_call(bus, "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                             "(u)")
        except GLib.Error:
            continue  # gone in between
        if found == pid:
            return name
    return None


def get(bus, name, path, interface, prop):
    """The property's value, or None where it cannot be read (yet)."""
    try:
        reply = bus.call_sync(name, path, PROPERTIES, "Get",
                              GLib.Variant("(ss)", (interface, prop)), GLib.VariantType("(v)"),
                              Gio.DBusCallFlags.NONE, 2000, None)
    except GLib.Error:
        return None
    return reply.unpack()[0]


class Watch:
    """Properties to wait for: each (bus, name, path, interface, property,
    wanted). Subscribes to their changes before the first reading, so that
    no change can fall in between."""

    def __init__(self, wanted):
        self.wanted = wanted
        self.loop = GLib.MainLoop()
        for bus, name, path, interface, _, _ in wanted:
            bus.signal_subscribe(name, PROPERTIES, "PropertiesChanged", path, interface,
                                 Gio.DBusSignalFlags.NONE, self.changed)

    def missing(self):
        return [f"{name} {prop}={get(bus, name, path, interface, prop)!r} (want {value!r})"
                for bus, name, path, interface, prop, value in self.wanted
                if get(bus, name, path, interface, prop) != value]

    def changed(self, *_):
        if not self.missing():
            self.loop.quit()

    def run(self, action=None):
        if action:
            action()
        if not self.missing():
            return True
        timed_out = []

        def out():
            timed_out.append(True)
            self.loop.quit()
            return GLib.SOURCE_REMOVE

        GLib.timeout_add_seconds(BOUND, out)
        self.loop.run()
        if timed_out:
            say("still waiting after %d s for: %s" % (BOUND, "; ".join(self.missing())))
            return False
        return True


def shell_agent(system, pid):
    name = connection_of(system, pid)
    if name is None:
        say(f"GNOME Shell (pid {pid}) is not on the system bus")
    return name


def hung_in_fork(pid):
    """Whether a child of the shell is still a copy of it."""
    shell = os.readlink(f"/proc/{pid}/exe")
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            if parent == pid and os.readlink(f"/proc/{entry}/exe") == shell:
                return True
        except (OSError, ValueError, IndexError):
            continue  # not a process, or gone in between
    return False


def agent(system, pid):
    # GeoClue holds GetClient until an agent registers. A shell slower than
    # FIRST_LOOK is checked for the hang, then given the rest of the bound.
    for seconds in (FIRST_LOOK, BOUND - FIRST_LOOK):
        try:
            system.call_sync(GEOCLUE, MANAGER_PATH, "org.freedesktop.GeoClue2.Manager",
                             "GetClient", None, GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE,
                             seconds * 1000, None)
            return 0 if shell_agent(system, pid) else 1
        except GLib.Error as error:
            if not error.matches(Gio.io_error_quark(), Gio.IOErrorEnum.TIMED_OUT):
                say(f"GeoClue did not answer GetClient: {error.message}")
                return 1
        try:
            if hung_in_fork(pid):
                say("GNOME Shell hangs in its fork for ibus-daemon")
                return 3
        except OSError:
            say(f"GNOME Shell (pid {pid}) has ended")
            return 1
    say(f"GeoClue did not answer GetClient within {BOUND} s")
    return 1


def switch(system, session, on, pid, when_in_use):
    if when_in_use:
        in_use = Watch([(system, GEOCLUE, MANAGER_PATH, "org.freedesktop.GeoClue2.Manager",
                         "InUse", True)])
        if not in_use.run():
            return 1
    shell = shell_agent(system, pid)
    if shell is None:
        return 1
    wanted = [(system, shell, AGENT_PATH, AGENT, "MaxAccuracyLevel", ACCURACY_EXACT if on else 0)]
    wanted += [(session, backend, DESKTOP_PATH, LOCKDOWN, "disable-location", not on)
               for backend in BACKENDS]
    watch = Watch(wanted)

    def flip():
        subprocess.run(["gsettings", "set", "org.gnome.system.location", "enabled",
                        "true" if on else "false"], check=True)

    return 0 if watch.run(flip) else 1


def usage():
    sys.stderr.write(__doc__)
    return 2


def main(argv):
    system = connect("DBUS_SYSTEM_BUS_ADDRESS")
    if len(argv) == 3 and argv[1] == "agent":
        return agent(system, int(argv[2]))
    if len(argv) in (4, 5) and argv[1] == "switch" and argv[2] in ("on", "off"):
        if len(argv) == 5 and argv[4] != "--when-in-use":
            return usage()
        return switch(system, connect("DBUS_SESSION_BUS_ADDRESS"), argv[2] == "on",
                      int(argv[3]), len(argv) == 5)
    return usage()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
