#!/usr/bin/python3
"""A fake GeoClue or desktop portal that misbehaves in one scripted way.

    fake_service.py geoclue|portal ADDRESS DIR MISBEHAVIOUR

It takes the service's name on the bus at ADDRESS and answers what the helper
asks as GeoClue 2.6 (Manager, Client, Location) or xdg-desktop-portal 1.16
(the Location portal) would, but for MISBEHAVIOUR (see MISBEHAVIOURS below).
Every reply is built by hand, so that a reply or a signal can carry any type
at all. DIR is the world's folder: DIR/front.pid names the bus front
(bus_front.py) that some misbehaviours freeze or end. Once the name is taken
it prints "ready" as its only line on standard output.
"""
import math
import os
import signal
import sys
import time

from gi.repository import Gio, GLib

GEOCLUE = "org.freedesktop.GeoClue2"
MANAGER_PATH = "/org/freedesktop/GeoClue2/Manager"
MANAGER = "org.freedesktop.GeoClue2.Manager"
CLIENT = "org.freedesktop.GeoClue2.Client"
LOCATION = "org.freedesktop.GeoClue2.Location"

PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
PORTAL_LOCATION = "org.freedesktop.portal.Location"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
# A name the sandbox's bus filter lets the application hear from, as it does
# every portal's.
IMPOSTOR = "org.freedesktop.portal.Impostor"

PROPERTIES = "org.freedesktop.DBus.Properties"
PEER = "org.freedesktop.DBus.Peer"

# RequestName's flags and its answer for a name now ours.
ALLOW_REPLACEMENT = 1
REPLACE_EXISTING = 2
PRIMARY_OWNER = 1

# The position the genuine service gives, and one that must never be
# reported: an impostor's, or a reading the helper ought to pass over.
GENUINE = (51.5007, -0.1246, 12.0)
DECOY = (-33.8568, 151.2153, 5.0)

STORM = 300  # invalid readings before the valid one


def now():
    moment = time.time()
    return GLib.Variant("(tt)", (int(moment), int((moment % 1) * 1e6)))


def reading(position=GENUINE, timestamp="now", **changes):
    """A reading as a{sv}: `changes` replace entries (a Variant) or, as None,
    leave them out."""
    latitude, longitude, accuracy = position
    entries = {
        "Latitude": GLib.Variant("d", latitude),
        "Longitude": GLib.Variant("d", longitude),
        "Accuracy": GLib.Variant("d", accuracy),
        "Altitude": GLib.Variant("d", -1.7976931348623157e308),
        "Speed": GLib.Variant("d", -1.0),
        "Heading": GLib.Variant("d", -1.0),
        "Description": GLib.Variant("s", ""),
    }
    if timestamp == "now":
        entries["Timestamp"] = now()
    elif timestamp is not None:
        entries["Timestamp"] = GLib.Variant("(tt)", timestamp)
    for name, value in changes.items():
        if value is None:
            entries.pop(name, None)
        else:
            entries[name] = value
    return entries


CONTROL_CHARACTERS = (
    "".join(chr(c) for c in range(1, 32))
    + "\x7f"
    + "".join(chr(c) for c in range(0x80, 0xA0))
    + "\u2028\u2029\x1b[2J\x1b[31mred\\"
)

# What a misbehaviour does to the readings after Start: the readings (a{sv}
# dictionaries) that the genuine service sends in order, stamped when sent.
READINGS = {
    "valid": lambda: [reading()],
    "missing-latitude": lambda: [reading(DECOY, Latitude=None), reading()],
    "missing-longitude": lambda: [reading(DECOY, Longitude=None), reading()],
    "missing-accuracy": lambda: [reading(DECOY, Accuracy=None), reading()],
    "empty-reading": lambda: [{}, reading()],
    "wrong-types": lambda: [
        reading(
            DECOY,
            Latitude=GLib.Variant("s", "-33.8568"),
            Longitude=GLib.Variant("i", 151),
            Accuracy=GLib.Variant("u", 5),
            Timestamp=GLib.Variant("(ss)", ("0", "0")),
        ),
        reading(),
    ],
    "not-finite": lambda: [
        reading(
            DECOY,
            Latitude=GLib.Variant("d", math.nan),
            Accuracy=GLib.Variant("d", math.inf),
        ),
        reading(),
    ],
    "timestamp-zero": lambda: [reading(DECOY, timestamp=(0, 0)), reading()],
    "no-timestamp": lambda: [reading(timestamp=None)],
    "storm": lambda: [reading(DECOY, Accuracy=GLib.Variant("d", -1.0))] * STORM + [reading()],
}

# Errors that Start is answered with.
ERRORS = {
    "error-line-breaks": "first\n[orvane-helper] status changed: 2\nthird\r\n",
    "error-huge": "hostile " * 131072,
    "error-control-characters": CONTROL_CHARACTERS,
}

MISBEHAVIOURS = sorted(
    list(READINGS)
    + list(ERRORS)
    + [
        "name-passes",  # after Start, the name passes to another connection
        "spoofed-sender",  # another connection sends an update first
        "spoofed-path",  # an update on another object (or session) first
        "wrong-signal-types",  # an update whose arguments are of other types first
        "wrong-reply-type",  # GetClient or CreateSession answered with a string
        "never-replies",  # no call is ever answered
        "exits-mid-run",  # exits when Start comes, without answering it
        "cut-bus-at-probe",  # ends the bus front when the probe asks
        "cut-bus-at-start",  # ends the bus front when Start comes
        "cut-bus-after-start",  # starts without a reading, then ends the bus front
        "freeze-bus-after-probe",  # the front answers no connection made after the probe
    ]
)


def connect(address):
    return Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None,
        None,
    )


def own(connection, name, flags):
    answer = connection.call_sync(
        "org.freedesktop.DBus",
        "/org/freedesktop/DBus",
        "org.freedesktop.DBus",
        "RequestName",
        GLib.Variant("(su)", (name, flags)),
        GLib.VariantType("(u)"),
        Gio.DBusCallFlags.NONE,
        -1,
        None,
    )
    if answer.unpack()[0] != PRIMARY_OWNER:
        sys.exit(f"fake_service.py: {name} is not ours")


class Peer:
    """One connection of the fake's: the genuine service, or another one."""

    def __init__(self, connection, service):
        self.connection = connection
        self.service = service
        self.locations = {}  # object path -> reading, for GetAll
        connection.add_filter(self.filter)

    def filter(self, connection, message, incoming):
        # Runs on GDBus's own thread: calls are handled on the main one.
        if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL:
            GLib.idle_add(self.service.handle, self, message)
            return None
        return message

    def reply(self, message, signature=None, value=None):
        answer = message.new_method_reply()
        if signature is not None:
            answer.set_body(GLib.Variant(signature, value))
        self.connection.send_message(answer, Gio.DBusSendMessageFlags.NONE)

    def fail(self, message, name, text):
        answer = message.new_method_error_literal(name, text)
        self.connection.send_message(answer, Gio.DBusSendMessageFlags.NONE)

    def emit(self, destination, path, interface, member, signature, value):
        self.connection.emit_signal(
            destination, path, interface, member, GLib.Variant(signature, value)
        )

    def ping(self, destination, then):
        """Calls `then` once `destination` has answered a Ping sent after
        everything this connection sent before: by then it has handled all
        of that."""
        self.connection.call(
            destination, "/", PEER, "Ping", None, None,
            Gio.DBusCallFlags.NONE, -1, None, lambda *_: then(),
        )


class Service:
    def __init__(self, address, world, misbehaviour):
        self.address = address
        self.world = world
        self.misbehaviour = misbehaviour
        self.front_done = False
        self.thief = None
        # Reads of locations held unanswered for now, as by a busy service.
        self.holding = False
        self.held = []
        self.genuine = Peer(connect(address), self)
        flags = ALLOW_REPLACEMENT if misbehaviour == "name-passes" else 0
        own(self.genuine.connection, self.name, flags)

    def other(self, name=None, flags=0):
        peer = Peer(connect(self.address), self)
        if name is not None:
            own(peer.connection, name, flags)
        return peer

    def handle(self, peer, message):
        if self.misbehaviour == "never-replies":
            return False
        path = message.get_path()
        interface = message.get_interface()
        member = message.get_member()
        body = message.get_body()
        arguments = body.unpack() if body is not None else ()
        if interface == PROPERTIES and member in ("Get", "GetAll"):
            if path == self.probed_path:
                self.probed()
            if self.holding and path in peer.locations:
                self.held.append((peer, message))
                return False
            properties = self.properties(peer, path, arguments[0])
            if properties is None:
                peer.fail(message, "org.freedesktop.DBus.Error.UnknownObject", path)
            elif member == "GetAll":
                peer.reply(message, "(a{sv})", (properties,))
            elif arguments[1] in properties:
                peer.reply(message, "(v)", (properties[arguments[1]],))
            else:
                peer.fail(message, "org.freedesktop.DBus.Error.UnknownProperty", arguments[1])
        elif interface == PROPERTIES and member == "Set":
            peer.reply(message)
        elif not self.call(peer, message, path, interface, member, arguments):
            peer.fail(message, "org.freedesktop.DBus.Error.UnknownMethod", f"{interface}.{member}")
        return False

    def front(self, action):
        """Freezes (SIGUSR1) or ends (SIGTERM) the bus front."""
        with open(os.path.join(self.world, "front.pid")) as pid:
            os.kill(int(pid.read()), action)

    def release(self):
        self.holding = False
        for peer, message in self.held:
            self.handle(peer, message)
        self.held = []

    def probed(self):
        """The helper asks whether the service is there, as it does before
        anything else: before its reply goes out."""
        if self.front_done:
            return
        if self.misbehaviour == "cut-bus-at-probe":
            self.front_done = True
            self.front(signal.SIGTERM)
        elif self.misbehaviour == "freeze-bus-after-probe":
            self.front_done = True
            self.front(signal.SIGUSR1)

    def started(self, peer, message, then):
        """Start has come: answers it as the misbehaviour says, and calls
        `then` to go on where a genuine service would."""
        if self.misbehaviour == "exits-mid-run":
            os._exit(0)
        if self.misbehaviour == "cut-bus-at-start":
            self.front(signal.SIGTERM)
            return
        if self.misbehaviour in ERRORS:
            peer.fail(message, "org.example.Hostile.Failed", ERRORS[self.misbehaviour])
            return
        then()

    def deliver(self, caller, send, wrong_path):
        """Sends `caller` the misbehaviour's readings, and whatever it sends
        first. send(peer, reading) sends an update from `peer`'s connection
        as the service would; wrong_path(reading) one on a path the helper
        must not take."""
        genuine = self.genuine
        if self.misbehaviour == "storm":
            # Every read the storm sets off waits until the helper has had
            # the whole storm, the valid reading last: a helper that reads
            # each update has hundreds of calls pending by then.
            self.holding = True
            for entries in READINGS[self.misbehaviour]():
                send(genuine, entries)
            genuine.ping(caller, self.release)
        elif self.misbehaviour in READINGS:
            for entries in READINGS[self.misbehaviour]():
                send(genuine, entries)
        elif self.misbehaviour == "name-passes":
            # The new owner of the name sends an update of its own, and
            # answers for the genuine one's locations.
            self.thief = self.other(self.name, REPLACE_EXISTING)
            send(self.thief, reading(DECOY))
            self.thief.ping(caller, lambda: send(genuine, reading()))
        elif self.misbehaviour == "spoofed-sender":
            impostor = self.other(IMPOSTOR)
            send(impostor, reading(DECOY))
            impostor.ping(caller, lambda: send(genuine, reading()))
        elif self.misbehaviour == "spoofed-path":
            wrong_path(reading(DECOY))
            genuine.ping(caller, lambda: send(genuine, reading()))
        elif self.misbehaviour == "wrong-signal-types":
            self.wrong_signal(caller)
            send(genuine, reading())
        elif self.misbehaviour == "cut-bus-after-start":
            # Once the helper has had the start, so that it waits for a
            # reading on a bus that is gone.
            genuine.ping(caller, lambda: self.front(signal.SIGTERM))
        else:
            send(genuine, reading())


class GeoClue(Service):
    name = GEOCLUE
    probed_path = MANAGER_PATH

    def __init__(self, address, world, misbehaviour):
        super().__init__(address, world, misbehaviour)
        self.clients = {}  # client path -> the caller's unique name
        self.updates = 0

    def properties(self, peer, path, interface):
        if path == MANAGER_PATH and interface == MANAGER:
            return {
                "InUse": GLib.Variant("b", False),
                "AvailableAccuracyLevel": GLib.Variant("u", 8),
            }
        if path in self.clients and interface == CLIENT:
            return {
                "Location": GLib.Variant("o", "/"),
                "DesktopId": GLib.Variant("s", ""),
                "RequestedAccuracyLevel": GLib.Variant("u", 8),
                "DistanceThreshold": GLib.Variant("u", 0),
                "TimeThreshold": GLib.Variant("u", 0),
                "Active": GLib.Variant("b", True),
            }
        if path in peer.locations and interface == LOCATION:
            return peer.locations[path]
        return None

    def call(self, peer, message, path, interface, member, arguments):
        if path == MANAGER_PATH and interface == MANAGER and member in ("GetClient", "CreateClient"):
            client = f"/org/freedesktop/GeoClue2/Client/{len(self.clients) + 1}"
            self.clients[client] = message.get_sender()
            if self.misbehaviour == "wrong-reply-type":
                peer.reply(message, "(s)", (client,))
            else:
                peer.reply(message, "(o)", (client,))
        elif path == MANAGER_PATH and interface == MANAGER and member == "DeleteClient":
            peer.reply(message)
        elif path in self.clients and interface == CLIENT and member == "Start":
            caller = self.clients[path]

            def go_on():
                peer.reply(message)
                self.deliver(
                    caller,
                    lambda sender, entries: self.update(sender, caller, path, entries),
                    lambda entries: self.update(
                        self.genuine, caller, "/org/freedesktop/GeoClue2/Client/99", entries
                    ),
                )

            self.started(peer, message, go_on)
        elif path in self.clients and interface == CLIENT and member == "Stop":
            peer.reply(message)
        else:
            return False
        return True

    def update(self, sender, caller, client, entries):
        """A new Location object on `sender`'s connection, and the update
        that points to it, from `client`'s path."""
        self.updates += 1
        location = f"{client}/Location/{self.updates}"
        sender.locations[location] = entries
        if self.thief is not None and sender is not self.thief:
            self.thief.locations[location] = reading(DECOY)
        # Broadcast, as GeoClue's generated skeleton sends it: the bus hands
        # it on only where a match rule takes it.
        sender.emit(None, client, CLIENT, "LocationUpdated", "(oo)", ("/", location))

    def wrong_signal(self, caller):
        # The caller's own client: the helper's question before the run has
        # one of its own, on another connection.
        client = next(path for path, owner in self.clients.items() if owner == caller)
        self.genuine.emit(None, client, CLIENT, "LocationUpdated", "(ss)", ("/", "/"))


class Portal(Service):
    name = PORTAL
    probed_path = PORTAL_PATH

    def __init__(self, address, world, misbehaviour):
        super().__init__(address, world, misbehaviour)
        self.sessions = {}  # session path -> the caller's unique name

    def properties(self, peer, path, interface):
        if path == PORTAL_PATH and interface == PORTAL_LOCATION:
            return {"version": GLib.Variant("u", 1)}
        return None

    @staticmethod
    def element(sender):
        return sender.lstrip(":").replace(".", "_")

    def call(self, peer, message, path, interface, member, arguments):
        sender = message.get_sender()
        if path == PORTAL_PATH and interface == PORTAL_LOCATION and member == "CreateSession":
            token = arguments[0].get("session_handle_token", "t")
            session = f"{PORTAL_PATH}/session/{self.element(sender)}/{token}"
            self.sessions[session] = sender
            if self.misbehaviour == "wrong-reply-type":
                peer.reply(message, "(u)", (7,))
            else:
                peer.reply(message, "(o)", (session,))
        elif path == PORTAL_PATH and interface == PORTAL_LOCATION and member == "Start":
            session, _, options = arguments
            token = options.get("handle_token", "t")
            request = f"{PORTAL_PATH}/request/{self.element(sender)}/{token}"

            def go_on():
                peer.reply(message, "(o)", (request,))
                peer.emit(sender, request, REQUEST, "Response", "(ua{sv})", (0, {}))

                def send(source, entries):
                    source.emit(sender, PORTAL_PATH, PORTAL_LOCATION, "LocationUpdated",
                                "(oa{sv})", (session, entries))

                def wrong_path(entries):
                    # Another session's update, and this one's on another object.
                    other = f"{PORTAL_PATH}/session/{self.element(sender)}/other"
                    self.genuine.emit(sender, PORTAL_PATH, PORTAL_LOCATION, "LocationUpdated",
                                      "(oa{sv})", (other, entries))
                    self.genuine.emit(sender, f"{PORTAL_PATH}/other", PORTAL_LOCATION,
                                      "LocationUpdated", "(oa{sv})", (session, entries))

                self.deliver(sender, send, wrong_path)

            self.started(peer, message, go_on)
        elif path in self.sessions and interface == SESSION and member == "Close":
            peer.reply(message)
        else:
            return False
        return True

    def wrong_signal(self, caller):
        self.genuine.emit(caller, PORTAL_PATH, PORTAL_LOCATION, "LocationUpdated", "(sa{sv})",
                          ("/", reading(DECOY)))


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("geoclue", "portal") or \
            sys.argv[4] not in MISBEHAVIOURS:
        sys.exit(__doc__ + "\nMisbehaviours: " + ", ".join(MISBEHAVIOURS))
    kind, address, world, misbehaviour = sys.argv[1:]
    (GeoClue if kind == "geoclue" else Portal)(address, world, misbehaviour)
    print("ready", flush=True)
    # Nothing reads standard output after this line.
    os.close(1)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
