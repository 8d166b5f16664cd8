#!/usr/bin/python3
"""A relay between the Flatpak application and its bus filter that turns the
desktop's location switch off at one exact moment: after the portal has
answered the application's first Location.CreateSession, and before the
application can see that answer, so before it can call Start.

  relay.py LISTEN UPSTREAM SESSION_BUS BACKEND_NAME

It listens on the Unix socket LISTEN, and for every connection the
application makes there it connects to UPSTREAM (xdg-dbus-proxy's socket)
and passes the bytes on both ways unchanged, reading D-Bus's framing only to
know what passes. It holds the answer to the first CreateSession, asks the
world's backend on SESSION_BUS to turn the switch off (Switch(false), which
announces the change before it replies), waits until the portal refuses a
session of its own asking (so the change has been taken in), and then hands
the answer on. It prints "ready" once it listens.
"""
import selectors
import socket
import struct
import sys
import time

from gi.repository import Gio, GLib

METHOD_CALL, METHOD_RETURN = 1, 2
FIELD_MEMBER, FIELD_INTERFACE, FIELD_REPLY_SERIAL = 3, 2, 5
# How long the portal may take to take the change in before the relay gives
# up and lets the answer through, so that a case fails instead of hanging.
CONFIRM_LIMIT = 3.0


def align(offset, boundary):
    return (offset + boundary - 1) // boundary * boundary


def header_fields(message):
    """The header fields of a whole message: code -> value, for the string,
    object path, signature and uint32 fields that a header carries."""
    order = "<" if message[0:1] == b"l" else ">"
    fields_length = struct.unpack_from(order + "I", message, 12)[0]
    fields = {}
    offset, end = 16, 16 + fields_length
    while offset < end:
        offset = align(offset, 8)
        code = message[offset]
        signature_length = message[offset + 1]
        signature = message[offset + 2:offset + 2 + signature_length].decode()
        offset += 3 + signature_length
        if signature in ("s", "o"):
            offset = align(offset, 4)
            length = struct.unpack_from(order + "I", message, offset)[0]
            fields[code] = message[offset + 4:offset + 4 + length].decode()
            offset += 5 + length
        elif signature == "g":
            length = message[offset]
            fields[code] = message[offset + 1:offset + 1 + length].decode()
            offset += 2 + length
        elif signature == "u":
            offset = align(offset, 4)
            fields[code] = struct.unpack_from(order + "I", message, offset)[0]
            offset += 4
        else:
            raise ValueError(f"header field of type {signature}")
    return fields


def message_length(buffer):
    """The length of the whole message at the start of `buffer`, or None
    while its fixed header is not all there."""
    if len(buffer) < 16:
        return None
    order = "<" if buffer[0:1] == b"l" else ">"
    body_length = struct.unpack_from(order + "I", buffer, 4)[0]
    fields_length = struct.unpack_from(order + "I", buffer, 12)[0]
    return align(16 + fields_length, 8) + body_length


def serial_of(message):
    order = "<" if message[0:1] == b"l" else ">"
    return struct.unpack_from(order + "I", message, 8)[0]


class Relay:
    def __init__(self, listen, upstream, session_bus, backend):
        self.upstream = upstream
        self.bus = Gio.DBusConnection.new_for_address_sync(
            session_bus, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.backend = backend
        self.selector = selectors.DefaultSelector()
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(listen)
        self.server.listen(16)
        self.selector.register(self.server, selectors.EVENT_READ, None)
        self.create_session = None  # (connection, serial) of the first CreateSession
        self.switched = False

    def call(self, name, path, interface, method, parameters):
        return self.bus.call_sync(name, path, interface, method, parameters, None,
                                  Gio.DBusCallFlags.NONE, 2000, None)

    def switch_off(self):
        self.call(self.backend, "/org/orvane/test/Recorder", "org.orvane.test.Recorder", "Switch",
                  GLib.Variant("(b)", (False,)))
        limit = time.monotonic() + CONFIRM_LIMIT
        attempt = 0
        while time.monotonic() < limit:
            attempt += 1
            try:
                session = self.call("org.freedesktop.portal.Desktop",
                                    "/org/freedesktop/portal/desktop",
                                    "org.freedesktop.portal.Location", "CreateSession",
                                    GLib.Variant("(a{sv})", ({"session_handle_token": GLib.Variant(
                                        "s", f"relay{attempt}")},))).unpack()[0]
            except GLib.Error as error:
                if Gio.DBusError.get_remote_error(error) == "org.freedesktop.portal.Error.NotAllowed":
                    return
            else:
                self.call("org.freedesktop.portal.Desktop", session,
                          "org.freedesktop.portal.Session", "Close", None)
            time.sleep(0.005)

    def accept(self):
        client, _ = self.server.accept()
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.connect(self.upstream)
        # Each side: its socket, the other's, bytes not yet framed, and
        # whether the authentication, which is text, is over.
        up = {"socket": client, "peer": server, "buffer": b"", "framing": False, "out": True}
        down = {"socket": server, "peer": client, "buffer": b"", "framing": False, "out": False}
        up["other"], down["other"] = down, up
        self.selector.register(client, selectors.EVENT_READ, up)
        self.selector.register(server, selectors.EVENT_READ, down)

    def close(self, side):
        for key in ("socket", "peer"):
            try:
                self.selector.unregister(side[key])
            except (KeyError, ValueError):
                pass
            side[key].close()

    def passed(self, side, message):
        """Sees one whole message on its way; True to hand it on."""
        kind = message[1]
        fields = header_fields(message)
        if side["out"]:
            if (kind == METHOD_CALL and self.create_session is None
                    and fields.get(FIELD_INTERFACE) == "org.freedesktop.portal.Location"
                    and fields.get(FIELD_MEMBER) == "CreateSession"):
                self.create_session = (id(side), serial_of(message))
        elif (kind == METHOD_RETURN and not self.switched and self.create_session is not None
              and self.create_session == (id(side["other"]), fields.get(FIELD_REPLY_SERIAL))):
            self.switched = True
            self.switch_off()
        return True

    def pump(self, side):
        data = side["socket"].recv(65536)
        if not data:
            self.close(side)
            return
        side["buffer"] += data
        if not side["framing"]:
            self.authenticate(side)
        if not side["framing"]:
            return
        while True:
            length = message_length(side["buffer"])
            if length is None or len(side["buffer"]) < length:
                return
            message, side["buffer"] = side["buffer"][:length], side["buffer"][length:]
            if self.passed(side, message):
                side["peer"].sendall(message)

    def authenticate(self, side):
        """Hands on the authentication's text lines: messages follow the
        client's BEGIN line, and the server's last line before them."""
        buffer = side["buffer"]
        if side["out"]:
            begin = buffer.find(b"BEGIN\r\n")
            if begin < 0:
                cut = buffer.rfind(b"\r\n") + 2 if b"\r\n" in buffer else 0
            else:
                cut = begin + len(b"BEGIN\r\n")
                side["framing"] = True
                side["other"]["begun"] = True
        elif side.get("begun") and buffer[:1] in (b"l", b"B"):
            side["framing"] = True
            return
        else:
            cut = buffer.rfind(b"\r\n") + 2 if b"\r\n" in buffer else 0
            if side.get("begun") and buffer[cut:cut + 1] in (b"l", b"B"):
                side["framing"] = True
        side["peer"].sendall(buffer[:cut])
        side["buffer"] = buffer[cut:]

    def run(self):
        print("ready", flush=True)
        while True:
            for key, _ in self.selector.select():
                if key.data is None:
                    self.accept()
                else:
                    try:
                        self.pump(key.data)
                    except OSError:
                        self.close(key.data)


def main():
    if len(sys.argv) != 5:
        sys.stderr.write("usage: relay.py LISTEN UPSTREAM SESSION_BUS BACKEND_NAME\n")
        return 2
    Relay(*sys.argv[1:]).run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
