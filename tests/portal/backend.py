#!/usr/bin/python3
"""A desktop's portal backend, scripted and observable, for the portal world.

Serves org.freedesktop.impl.portal.Access (the dialog the portal shows before
it hands out a position) and org.freedesktop.impl.portal.Lockdown (the
administrator's switches) at /org/freedesktop/portal/desktop. The dialog's
answer is read from WORLD/answer at every call, so a case may change it
between runs:

  grant   response 0          deny    response 1
  cancel  response 2          error   a D-Bus error instead of a response
  never   no reply at all (the portal gives up after its own call timeout)

Its Lockdown's disable-location is the desktop's location switch, as -gnome's
and -gtk's are (bound to org.gnome.system.location's `enabled`): set from the
start with --disable-location, or turned at run time with Switch(). Each
change is announced with PropertiesChanged, which the portal's proxy
follows, before Switch() replies.

It also watches the session bus as a monitor and writes one line per event to
WORLD/records, so that a case can tell what the portal was asked:

  dialog APP_ID ANSWER                   an AccessDialog call and its answer
  call INTERFACE.MEMBER                  a method call to a portal interface

org.orvane.test.Recorder on the same name: Mark() starts a round; Settle()
replies once every connection born on the bus since the mark (other than the
caller's) has gone, so every record of the runs in between has been written;
Switch(b on) turns the switch, announcing it before it replies.

  backend.py WORLD BUS_NAME [--disable-location]
"""
import os
import sys

from gi.repository import Gio, GLib

DESKTOP_PATH = "/org/freedesktop/portal/desktop"
RECORDER_PATH = "/org/orvane/test/Recorder"

INTERFACES = """
<node>
  <interface name="org.freedesktop.impl.portal.Access">
    <method name="AccessDialog">
      <arg type="o" name="handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="s" name="subtitle" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.impl.portal.Lockdown">
    <property name="disable-printing" type="b" access="readwrite"/>
    <property name="disable-save-to-disk" type="b" access="readwrite"/>
    <property name="disable-application-handlers" type="b" access="readwrite"/>
    <property name="disable-location" type="b" access="readwrite"/>
    <property name="disable-camera" type="b" access="readwrite"/>
    <property name="disable-microphone" type="b" access="readwrite"/>
    <property name="disable-sound-output" type="b" access="readwrite"/>
  </interface>
</node>
"""

RECORDER = """
<node>
  <interface name="org.orvane.test.Recorder">
    <method name="Mark"/>
    <method name="Settle">
      <arg type="as" name="still_connected" direction="out"/>
    </method>
    <method name="Switch">
      <arg type="b" name="on" direction="in"/>
    </method>
  </interface>
</node>
"""

# What a monitor is shown: calls to the portal's own interfaces, and the bus's
# word on connections coming and going, in the order the bus saw them.
MONITOR_RULES = [
    "type='method_call',interface='org.freedesktop.portal.Location'",
    "type='method_call',interface='org.freedesktop.portal.Request'",
    "type='method_call',interface='org.freedesktop.portal.Session'",
    "type='method_call',interface='org.freedesktop.impl.portal.PermissionStore'",
    "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'",
]

# A Settle that is still waiting after this long answers with the
# connections that are left, so that a case fails instead of hanging.
SETTLE_LIMIT_MS = 5000

RESPONSES = {"grant": 0, "deny": 1, "cancel": 2}


class Backend:
    def __init__(self, world, disable_location):
        self.world = world
        self.bus = None
        self.lockdown = {
            "disable-printing": False,
            "disable-save-to-disk": False,
            "disable-application-handlers": False,
            "disable-location": disable_location,
            "disable-camera": False,
            "disable-microphone": False,
            "disable-sound-output": False,
        }
        self.records = open(os.path.join(world, "records"), "a", buffering=1)
        self.unanswered = []  # dialogs told "never": kept, never replied to
        self.born = set()  # connections born since the mark, still connected
        self.settling = []  # (invocation, caller, timeout source) waiting for born to empty

    def record(self, line):
        self.records.write(line + "\n")

    def answer(self):
        try:
            with open(os.path.join(self.world, "answer")) as file:
                return file.read().strip() or "grant"
        except FileNotFoundError:
            return "grant"

    # org.freedesktop.impl.portal.Access and .Lockdown

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        if interface != "org.freedesktop.impl.portal.Access" or method != "AccessDialog":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
            return
        app_id = parameters.unpack()[1]
        answer = self.answer()
        self.record(f"dialog {app_id} {answer}")
        if answer in RESPONSES:
            invocation.return_value(GLib.Variant("(ua{sv})", (RESPONSES[answer], {})))
        elif answer == "error":
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "the dialog failed")
        else:
            self.unanswered.append(invocation)

    def on_get_property(self, connection, sender, path, interface, name):
        return GLib.Variant("b", self.lockdown[name])

    def on_set_property(self, connection, sender, path, interface, name, value):
        return False

    # The monitor

    def on_monitored(self, connection, message, incoming):
        # Runs on GDBus's worker thread: hand the message to the main loop, in order.
        kind = message.get_message_type()
        if not incoming or kind in (Gio.DBusMessageType.METHOD_RETURN,
                                    Gio.DBusMessageType.ERROR):
            return message  # the answer to BecomeMonitor itself
        GLib.idle_add(self.seen, kind, message.get_interface(), message.get_member(),
                      message.get_body())
        # A monitor must never answer what it sees: GDBus would, were the
        # copies of others' calls left to it.
        return None

    def set_location_disabled(self, disabled):
        self.lockdown["disable-location"] = disabled
        self.bus.emit_signal(None, DESKTOP_PATH, "org.freedesktop.DBus.Properties",
                             "PropertiesChanged",
                             GLib.Variant("(sa{sv}as)", (
                                 "org.freedesktop.impl.portal.Lockdown",
                                 {"disable-location": GLib.Variant("b", disabled)}, [])))
        self.bus.flush_sync(None)

    def seen(self, kind, interface, member, body):
        if kind == Gio.DBusMessageType.METHOD_CALL:
            self.record(f"call {interface}.{member}")
        elif member == "NameOwnerChanged" and body is not None:
            name, old, new = body.unpack()
            if name.startswith(":"):
                if not old and new:
                    self.born.add(name)
                elif old and not new:
                    self.born.discard(name)
                self.settle()
        return GLib.SOURCE_REMOVE

    # org.orvane.test.Recorder

    def on_recorder_call(self, connection, sender, path, interface, method, parameters,
                         invocation):
        if method == "Mark":
            self.born.clear()
            invocation.return_value(None)
        elif method == "Settle":
            source = GLib.timeout_add(SETTLE_LIMIT_MS, self.give_up, invocation)
            self.settling.append((invocation, sender, source))
            self.settle()
        elif method == "Switch":
            self.set_location_disabled(not parameters.unpack()[0])
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def settle(self):
        for entry in list(self.settling):
            invocation, caller, source = entry
            if not self.born - {caller}:
                GLib.source_remove(source)
                self.settling.remove(entry)
                invocation.return_value(GLib.Variant("(as)", ([],)))

    def give_up(self, invocation):
        for entry in list(self.settling):
            if entry[0] is invocation:
                self.settling.remove(entry)
                left = sorted(self.born - {entry[1]})
                invocation.return_value(GLib.Variant("(as)", (left,)))
        return GLib.SOURCE_REMOVE


def main():
    if len(sys.argv) < 3:
        sys.stderr.write("usage: backend.py WORLD BUS_NAME [--disable-location]\n")
        return 2
    world, bus_name = sys.argv[1], sys.argv[2]
    backend = Backend(world, "--disable-location" in sys.argv[3:])
    address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)

    # The monitor first: everything from the moment the name is taken is seen.
    monitor = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    monitor.add_filter(backend.on_monitored)
    monitor.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                      GLib.Variant("(asu)", (MONITOR_RULES, 0)), None,
                      Gio.DBusCallFlags.NONE, -1, None)

    bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    backend.bus = bus
    for interface in Gio.DBusNodeInfo.new_for_xml(INTERFACES).interfaces:
        bus.register_object(DESKTOP_PATH, interface, backend.on_call, backend.on_get_property,
                            backend.on_set_property)
    recorder = Gio.DBusNodeInfo.new_for_xml(RECORDER).interfaces[0]
    bus.register_object(RECORDER_PATH, recorder, backend.on_recorder_call, None, None)

    loop = GLib.MainLoop()
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (bus_name, 4)),
                          GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        sys.stderr.write(f"backend.py: could not own {bus_name}\n")
        return 1
    bus.connect("closed", lambda *_: loop.quit())
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
