"""A bare D-Bus client on a raw socket: it writes messages exactly as given (any signature, any body,
many in one write) and reads replies by serial, as a buggy or hostile client of the accessibility
bus may. libdbus and GDBus check what they send and wait between calls; this does neither."""

import os
import select
import socket
import struct
import time

METHOD_CALL, METHOD_RETURN, ERROR = 1, 2, 3
PATH, INTERFACE, MEMBER, ERROR_NAME, REPLY_SERIAL, DESTINATION, SENDER, SIGNATURE = range(1, 9)

ALIGN = {"y": 1, "b": 4, "n": 2, "q": 2, "i": 4, "u": 4, "x": 8, "t": 8, "d": 8, "h": 4,
         "s": 4, "o": 4, "g": 1, "a": 4, "(": 8, "{": 8, "v": 1}
FIXED = {"y": "B", "b": "I", "n": "h", "q": "H", "i": "i", "u": "I", "x": "q", "t": "Q", "d": "d", "h": "I"}


def split_signature(signature):
    """The complete types of a signature, in order: "ia(so)" -> ["i", "a(so)"]."""
    types, i = [], 0
    while i < len(signature):
        j = _type_end(signature, i)
        types.append(signature[i:j])
        i = j
    return types


def _type_end(signature, i):
    c = signature[i]
    if c == "a":
        return _type_end(signature, i + 1)
    if c in "({":
        depth, j = 0, i
        while True:
            if signature[j] in "({":
                depth += 1
            elif signature[j] in ")}":
                depth -= 1
                if depth == 0:
                    return j + 1
            j += 1
    return i + 1


class Variant:
    """A value with the signature it goes as inside a variant."""

    def __init__(self, signature, value):
        self.signature, self.value = signature, value

    def __repr__(self):
        return f"<{self.signature} {self.value!r}>"


class Writer:
    def __init__(self):
        self.data = bytearray()

    def pad(self, alignment):
        while len(self.data) % alignment:
            self.data.append(0)

    def write(self, signature, values):
        for t, v in zip(split_signature(signature), values):
            self.value(t, v)

    def value(self, t, v):
        c = t[0]
        self.pad(ALIGN[c])
        if c in FIXED:
            self.data += struct.pack("<" + FIXED[c], int(bool(v)) if c == "b" else v)
        elif c in "so":
            raw = v.encode("utf-8", "surrogatepass") if isinstance(v, str) else v
            self.data += struct.pack("<I", len(raw)) + raw + b"\0"
        elif c == "g":
            raw = v.encode()
            self.data += bytes([len(raw)]) + raw + b"\0"
        elif c == "v":
            self.value("g", v.signature)
            self.value(v.signature, v.value)
        elif c == "(":
            self.write(t[1:-1], v)
        elif c == "a":
            element = t[1:]
            at = len(self.data)
            self.data += b"\0\0\0\0"
            self.pad(ALIGN[element[0]])
            start = len(self.data)
            if element[0] == "{":
                key, value = split_signature(element[1:-1])
                for k, item in (v.items() if isinstance(v, dict) else v):
                    self.pad(8)
                    self.value(key, k)
                    self.value(value, item)
            else:
                for item in v:
                    self.value(element, item)
            struct.pack_into("<I", self.data, at, len(self.data) - start)
        else:
            raise ValueError(f"cannot write type {t!r}")


class Reader:
    def __init__(self, data, position=0):
        self.data, self.position = data, position

    def pad(self, alignment):
        self.position += -self.position % alignment

    def read(self, signature):
        return [self.value(t) for t in split_signature(signature)]

    def value(self, t):
        c = t[0]
        self.pad(ALIGN[c])
        if c in FIXED:
            fmt = "<" + FIXED[c]
            (v,) = struct.unpack_from(fmt, self.data, self.position)
            self.position += struct.calcsize(fmt)
            return bool(v) if c == "b" else v
        if c in "so":
            (n,) = struct.unpack_from("<I", self.data, self.position)
            v = bytes(self.data[self.position + 4:self.position + 4 + n]).decode("utf-8", "replace")
            self.position += 4 + n + 1
            return v
        if c == "g":
            n = self.data[self.position]
            v = bytes(self.data[self.position + 1:self.position + 1 + n]).decode()
            self.position += n + 2
            return v
        if c == "v":
            signature = self.value("g")
            return Variant(signature, self.value(signature))
        if c == "(":
            return tuple(self.read(t[1:-1]))
        if c == "a":
            (n,) = struct.unpack_from("<I", self.data, self.position)
            self.position += 4
            element = t[1:]
            self.pad(ALIGN[element[0]])
            end = self.position + n
            items = []
            while self.position < end:
                if element[0] == "{":
                    self.pad(8)
                    key, value = split_signature(element[1:-1])
                    items.append((self.value(key), self.value(value)))
                else:
                    items.append(self.value(element))
            return dict(items) if element[0] == "{" else items
        raise ValueError(f"cannot read type {t!r}")


def message(serial, path, interface, member, signature="", args=(), destination=None):
    """A method call's bytes: args written as signature says, whatever the method expects."""
    w = Writer()
    w.write(signature, args)
    body = bytes(w.data)
    fields = [(PATH, Variant("o", path)), (MEMBER, Variant("s", member))]
    if interface:
        fields.append((INTERFACE, Variant("s", interface)))
    if destination:
        fields.append((DESTINATION, Variant("s", destination)))
    if signature:
        fields.append((SIGNATURE, Variant("g", signature)))
    header = Writer()
    header.write("yyyyuua(yv)", [ord("l"), METHOD_CALL, 0, 1, len(body), serial, fields])
    header.pad(8)
    return bytes(header.data) + body


class Reply:
    def __init__(self, kind, reply_to, error, signature, body):
        self.kind, self.reply_to = kind, reply_to
        self.error, self.signature = error, signature
        self._body = body
        self.received = time.monotonic()

    @property
    def values(self):
        return Reader(self._body).read(self.signature) if self.signature else []

    def __repr__(self):
        if self.kind == ERROR:
            return f"error {self.error}: {self.values[:1]}"
        return f"reply ({self.signature}) {self.values!r}"


def _parse_address(address):
    """The socket address of the first unix: entry of a D-Bus address."""
    for entry in address.split(";"):
        kind, _, rest = entry.partition(":")
        if kind != "unix":
            continue
        keys = dict(part.split("=", 1) for part in rest.split(",") if "=" in part)
        if "path" in keys:
            return _unescape(keys["path"])
        if "abstract" in keys:
            return "\0" + _unescape(keys["abstract"])
    raise ValueError(f"no unix socket in {address!r}")


def _unescape(value):
    out, i = bytearray(), 0
    raw = value.encode()
    while i < len(raw):
        if raw[i] == ord("%"):
            out.append(int(raw[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(raw[i])
            i += 1
    return out.decode()


class Connection:
    """One connection to a bus, authenticated and registered (Hello)."""

    def __init__(self, address):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(_parse_address(address))
        self.sock.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() + b"\r\n")
        line = self._auth_line()
        if not line.startswith(b"OK"):
            raise ConnectionError(f"bus refused us: {line!r}")
        self.sock.sendall(b"BEGIN\r\n")
        self.buffer = bytearray()
        self.serial = 0
        self.replies = {}
        self.sent_at = {}
        (self.name,) = self.call("/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello",
                                 destination="org.freedesktop.DBus").values

    def _auth_line(self):
        line = b""
        while not line.endswith(b"\r\n"):
            chunk = self.sock.recv(1)
            if not chunk:
                raise ConnectionError("bus closed during authentication")
            line += chunk
        return line

    def close(self):
        self.sock.close()

    def next_serial(self):
        self.serial += 1
        return self.serial

    def write(self, messages):
        """Writes (serial, bytes) pairs in one write; the time of the write counts as each one's
        sending time."""
        now = time.monotonic()
        for serial, _ in messages:
            self.sent_at[serial] = now
        self.sock.sendall(b"".join(data for _, data in messages))

    def prepare(self, path, interface, member, signature="", args=(), destination=None):
        serial = self.next_serial()
        return serial, message(serial, path, interface, member, signature, args, destination)

    def send(self, *call, **kwargs):
        serial, data = self.prepare(*call, **kwargs)
        self.write([(serial, data)])
        return serial

    def call(self, *call, timeout=5.0, **kwargs):
        serial = self.send(*call, **kwargs)
        return self.wait([serial], timeout)[serial]

    def wait(self, serials, timeout=5.0):
        """The replies to the given serials; raises TimeoutError with those still missing."""
        deadline = time.monotonic() + timeout
        while True:
            missing = [s for s in serials if s not in self.replies]
            if not missing:
                return {s: self.replies.pop(s) for s in serials}
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no reply to {len(missing)} of {len(serials)} calls within {timeout} s")
            self._read(left)

    def _read(self, timeout):
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            return
        chunk = self.sock.recv(1 << 16)
        if not chunk:
            raise ConnectionError("the bus closed the connection")
        self.buffer += chunk
        while True:
            parsed = self._one_message()
            if parsed is None:
                return

    def _one_message(self):
        if len(self.buffer) < 16:
            return None
        body_length, _serial, fields_length = struct.unpack_from("<III", self.buffer, 4)
        header_end = 16 + fields_length + (-(16 + fields_length) % 8)
        total = header_end + body_length
        if len(self.buffer) < total:
            return None
        data = bytes(self.buffer[:total])
        del self.buffer[:total]
        kind = data[1]
        fields = dict(Reader(data, 12).value("a(yv)"))
        get = lambda code: fields[code].value if code in fields else None
        reply = Reply(kind, get(REPLY_SERIAL), get(ERROR_NAME), get(SIGNATURE) or "", data[header_end:])
        if kind in (METHOD_RETURN, ERROR) and reply.reply_to is not None:
            self.replies[reply.reply_to] = reply
        return reply


def a11y_bus_address(session_address):
    """The accessibility bus's address, as the session's launcher gives it to every client."""
    session = Connection(session_address)
    try:
        reply = session.call("/org/a11y/bus", "org.a11y.Bus", "GetAddress", destination="org.a11y.Bus")
        if reply.kind == ERROR:
            raise ConnectionError(f"no accessibility bus: {reply}")
        return reply.values[0]
    finally:
        session.close()


def name_of_pid(connection, pid):
    """The unique bus name that a process holds, or None."""
    bus = ("/org/freedesktop/DBus", "org.freedesktop.DBus")
    names = connection.call(*bus, "ListNames", destination="org.freedesktop.DBus").values[0]
    for name in names:
        if not name.startswith(":"):
            continue
        reply = connection.call(*bus, "GetConnectionUnixProcessID", "s", [name], destination="org.freedesktop.DBus")
        if reply.kind == METHOD_RETURN and reply.values[0] == pid:
            return name
    return None
