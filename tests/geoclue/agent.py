#!/usr/bin/python3
"""A GeoClue agent, scripted and observable, for the GeoClue world.

Serves org.freedesktop.GeoClue2.Agent at /org/freedesktop/GeoClue2/Agent on
the system bus that DBUS_SYSTEM_BUS_ADDRESS names, and registers with
GeoClue's manager as the agent of its user, as a desktop's shell does. Its
MaxAccuracyLevel is the desktop's location switch: exact (8) when on, none
(0) when off, as GNOME Shell gives it (js/ui/status/location.js); GeoClue
refuses Start while it is 0 and stops running clients when it turns 0.

It prints "ready" on standard output once GeoClue has taken it as agent, and
writes one line to WORLD/agent-records per AuthorizeApp call:

  authorize DESKTOP_ID ACCURACY          GeoClue asked about an application

org.orvane.test.Agent, on its own name of that name:
  Switch(b on)       turns the switch, telling GeoClue before it replies
  AwaitInUse(b used) replies once GeoClue's InUse property is `used`

  agent.py WORLD ID on|off [--once-geoclue-appears DELAY]

With --once-geoclue-appears it is ready at once, before GeoClue runs, and
registers DELAY seconds after GeoClue's name appears, as an agent that
watches the name does when the bus starts GeoClue on demand: GeoClue holds
GetClient meanwhile.
"""
import os
import sys

from gi.repository import Gio, GLib

AGENT_PATH = "/org/freedesktop/GeoClue2/Agent"
AGENT = "org.freedesktop.GeoClue2.Agent"
GEOCLUE = "org.freedesktop.GeoClue2"
MANAGER_PATH = "/org/freedesktop/GeoClue2/Manager"
MANAGER = "org.freedesktop.GeoClue2.Manager"
CONTROL_NAME = "org.orvane.test.Agent"
CONTROL_PATH = "/org/orvane/test/Agent"
EXACT = 8
NONE = 0

INTERFACES = """
<node>
  <interface name="org.freedesktop.GeoClue2.Agent">
    <method name="AuthorizeApp">
      <arg type="s" name="desktop_id" direction="in"/>
      <arg type="u" name="req_accuracy_level" direction="in"/>
      <arg type="b" name="authorized" direction="out"/>
      <arg type="u" name="allowed_accuracy_level" direction="out"/>
    </method>
    <property name="MaxAccuracyLevel" type="u" access="read"/>
  </interface>
</node>
"""

CONTROL = """
<node>
  <interface name="org.orvane.test.Agent">
    <method name="Switch">
      <arg type="b" name="on" direction="in"/>
    </method>
    <method name="AwaitInUse">
      <arg type="b" name="used" direction="in"/>
    </method>
  </interface>
</node>
"""


class Agent:
    def __init__(self, world, bus, on):
        self.bus = bus
        self.on = on
        self.records = open(os.path.join(world, "agent-records"), "a", buffering=1)
        self.in_use = False
        self.awaiting = []  # (invocation, wanted)

    def level(self):
        return EXACT if self.on else NONE

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        desktop_id, accuracy = parameters.unpack()
        self.records.write(f"authorize {desktop_id} {accuracy}\n")
        level = min(accuracy, self.level())
        invocation.return_value(GLib.Variant("(bu)", (level != NONE, level)))

    def on_get_property(self, connection, sender, path, interface, name):
        return GLib.Variant("u", self.level())

    def on_control(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "Switch":
            self.on = parameters.unpack()[0]
            self.bus.emit_signal(None, AGENT_PATH, "org.freedesktop.DBus.Properties",
                                 "PropertiesChanged",
                                 GLib.Variant("(sa{sv}as)", (
                                     AGENT, {"MaxAccuracyLevel": GLib.Variant("u", self.level())},
                                     [])))
            self.bus.flush_sync(None)
            invocation.return_value(None)
        elif method == "AwaitInUse":
            self.awaiting.append((invocation, parameters.unpack()[0]))
            self.answer_awaiting()
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_manager_changed(self, connection, sender, path, interface, signal, parameters):
        _, changed, _ = parameters.unpack()
        if "InUse" in changed:
            self.in_use = changed["InUse"]
            self.answer_awaiting()

    def answer_awaiting(self):
        for entry in list(self.awaiting):
            invocation, wanted = entry
            if wanted == self.in_use:
                self.awaiting.remove(entry)
                invocation.return_value(None)


def main():
    on_demand = len(sys.argv) == 6 and sys.argv[4] == "--once-geoclue-appears"
    if len(sys.argv) != 4 and not on_demand or sys.argv[3] not in ("on", "off"):
        sys.stderr.write("usage: agent.py WORLD ID on|off [--once-geoclue-appears DELAY]\n")
        return 2
    world, agent_id, switch = sys.argv[1:4]
    bus = Gio.DBusConnection.new_for_address_sync(
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    agent = Agent(world, bus, switch == "on")
    bus.register_object(AGENT_PATH, Gio.DBusNodeInfo.new_for_xml(INTERFACES).interfaces[0],
                        agent.on_call, agent.on_get_property, None)
    bus.register_object(CONTROL_PATH, Gio.DBusNodeInfo.new_for_xml(CONTROL).interfaces[0],
                        agent.on_control, None, None)
    # Subscribed before InUse is read, so that no change passes unseen.
    bus.signal_subscribe(GEOCLUE, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                         MANAGER_PATH, MANAGER, Gio.DBusSignalFlags.NONE,
                         agent.on_manager_changed)
    if not on_demand:
        # Asking would start GeoClue: on demand, it is not in use yet.
        in_use = bus.call_sync(GEOCLUE, MANAGER_PATH, "org.freedesktop.DBus.Properties", "Get",
                               GLib.Variant("(ss)", (MANAGER, "InUse")), GLib.VariantType("(v)"),
                               Gio.DBusCallFlags.NONE, -1, None)
        agent.in_use = in_use.unpack()[0]
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (CONTROL_NAME, 4)),
                          GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        sys.stderr.write(f"agent.py: could not own {CONTROL_NAME}\n")
        return 1
    loop = GLib.MainLoop()
    status = [0]

    def added(connection, result):
        try:
            connection.call_finish(result)
        except GLib.Error as error:
            sys.stderr.write(f"agent.py: AddAgent failed: {error.message}\n")
            status[0] = 1
            loop.quit()
            return
        if not on_demand:
            print("ready", flush=True)

    def add_agent():
        # GeoClue reads MaxAccuracyLevel from us as it takes the agent on,
        # and answers AddAgent once it has: asked while the loop runs.
        bus.call(GEOCLUE, MANAGER_PATH, MANAGER, "AddAgent", GLib.Variant("(s)", (agent_id,)),
                 None, Gio.DBusCallFlags.NONE, -1, None, added)
        return GLib.SOURCE_REMOVE

    if on_demand:
        delay = int(float(sys.argv[5]) * 1000)
        Gio.bus_watch_name_on_connection(
            bus, GEOCLUE, Gio.BusNameWatcherFlags.NONE,
            lambda *_: GLib.timeout_add(delay, add_agent), None)
        print("ready", flush=True)
    else:
        add_agent()
    bus.connect("closed", lambda *_: loop.quit())
    loop.run()
    return status[0]


if __name__ == "__main__":
    sys.exit(main())
