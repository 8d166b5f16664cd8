#!/usr/bin/python3
"""What the helper finds where it looks for a bus, in front of the real one.

    bus_front.py PATH relay UPSTREAM   passes every connection through to the
                                       bus at UPSTREAM, byte for byte, until
                                       SIGUSR1: from then on it accepts new
                                       connections and never answers them
    bus_front.py PATH frozen           accepts every connection and never
                                       answers: a bus that has stopped
    bus_front.py PATH full             never accepts, and fills its listen
                                       backlog itself, so that connect()
                                       blocks

Once it listens, it prints its process id as its only line on standard
output. SIGTERM ends it, and every connection with it, as a bus that dies.
"""
import os
import selectors
import signal
import socket
import sys


def listen(path, backlog):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(backlog)
    return server


def ready():
    print(os.getpid(), flush=True)
    # Nothing reads standard output after this line.
    os.close(1)


def full(path):
    server = listen(path, 0)
    held = []
    while True:
        filler = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        filler.setblocking(False)
        try:
            filler.connect(path)
        except BlockingIOError:
            filler.close()
            break
        held.append(filler)
    ready()
    # The listening socket and the fillers stay open for as long as this
    # frame lives.
    while True:
        signal.pause()


class Relay:
    def __init__(self, path, upstream):
        self.upstream = upstream
        self.frozen = upstream is None
        self.selector = selectors.DefaultSelector()
        self.server = listen(path, 64)
        self.server.setblocking(False)
        self.selector.register(self.server, selectors.EVENT_READ, None)
        self.held = []
        # Each end of a pair: its socket, its peer, and the bytes waiting to
        # be written to it.
        self.peer = {}
        self.pending = {}
        signal.signal(signal.SIGUSR1, self.freeze)

    def freeze(self, *_):
        self.frozen = True

    def accept(self):
        client, _ = self.server.accept()
        if self.frozen:
            self.held.append(client)
            return
        bus = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            bus.connect(self.upstream)
        except OSError:
            client.close()
            bus.close()
            return
        for end, other in ((client, bus), (bus, client)):
            end.setblocking(False)
            self.peer[end] = other
            self.pending[end] = b""
            self.selector.register(end, selectors.EVENT_READ, None)

    def close(self, end):
        for side in (end, self.peer.get(end)):
            if side is None or side not in self.peer:
                continue
            self.selector.unregister(side)
            del self.peer[side]
            del self.pending[side]
            side.close()

    def watch(self, end):
        events = selectors.EVENT_READ
        if self.pending[end]:
            events |= selectors.EVENT_WRITE
        self.selector.modify(end, events, None)

    def run(self):
        ready()
        while True:
            for key, events in self.selector.select():
                end = key.fileobj
                if end is self.server:
                    self.accept()
                    continue
                if end not in self.peer:
                    continue
                if events & selectors.EVENT_WRITE:
                    try:
                        sent = end.send(self.pending[end])
                    except OSError:
                        self.close(end)
                        continue
                    self.pending[end] = self.pending[end][sent:]
                    self.watch(end)
                if events & selectors.EVENT_READ:
                    try:
                        data = end.recv(65536)
                    except OSError:
                        data = b""
                    if not data:
                        self.close(end)
                        continue
                    other = self.peer[end]
                    self.pending[other] += data
                    self.watch(other)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    path, mode = sys.argv[1], sys.argv[2]
    if mode == "relay" and len(sys.argv) == 4:
        Relay(path, sys.argv[3]).run()
    elif mode == "frozen":
        Relay(path, None).run()
    elif mode == "full":
        full(path)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
