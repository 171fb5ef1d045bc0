"""The running program's objects on the accessibility bus, called over a raw connection
(dbus_wire.py): every answer is timed from the write that carried its call."""

import os
import time

import dbus_wire
from desktop import SLOWDOWN, poll

ROOT = "/org/a11y/atspi/accessible/root"
PREFIX = "/org/a11y/atspi/accessible/"
ACCESSIBLE = "org.a11y.atspi.Accessible"
PROPERTIES = "org.freedesktop.DBus.Properties"
# Every call must be answered this soon (seconds), however it is written.
ANSWER_WITHIN = 1.0


class ProgramGone(AssertionError):
    pass


class RawAtspi:
    def __init__(self, process):
        self.process = process
        address = poll("the accessibility bus", self._address)
        self.bus = dbus_wire.Connection(address)
        self.name = poll("the program on the accessibility bus", lambda: dbus_wire.name_of_pid(self.bus, process.pid))
        self.calls = 0
        self.slowest = 0.0

    @staticmethod
    def _address():
        try:
            return dbus_wire.a11y_bus_address(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        except (ConnectionError, OSError):
            return None

    def close(self):
        self.bus.close()

    def batch(self, calls):
        """Writes calls, each (path, interface, member[, signature, args]), in one write and returns
        their replies in order; fails when one is not answered within ANSWER_WITHIN."""
        return self.batches([calls])[0]

    def batches(self, groups, pause=0.0):
        """Writes each group of calls in one write, pause seconds apart, without waiting for a
        reply in between; then returns each group's replies, as batch() does."""
        written = []
        for calls in groups:
            prepared = [self.bus.prepare(*call, destination=self.name) for call in calls]
            self.bus.write(prepared)
            written.append([(serial, call) for (serial, _), call in zip(prepared, calls)])
            time.sleep(pause)
        serials = [serial for group in written for serial, _ in group]
        try:
            # Waits longer than allowed, to tell a slow answer from none.
            replies = self.bus.wait(serials, timeout=max(5.0, 2 * ANSWER_WITHIN) * SLOWDOWN)
        except TimeoutError as e:
            state = "running" if self.process.poll() is None else f"gone with exit status {self.process.returncode}"
            raise ProgramGone(f"{e}; the program is {state}; first call: {groups[0][0]}") from None
        self.calls += len(serials)
        gone = [r for r in replies.values() if r.error == "org.freedesktop.DBus.Error.NoReply"]
        if gone:
            raise ProgramGone(f"the program left the bus without answering ({gone[0]}); first call: {groups[0][0]}")
        answers = []
        for group in written:
            answers.append([])
            for serial, call in group:
                reply = replies[serial]
                took = reply.received - self.bus.sent_at.pop(serial)
                self.slowest = max(self.slowest, took)
                if took > ANSWER_WITHIN:
                    raise AssertionError(f"{call} answered after {took:.3f} s")
                answers[-1].append(reply)
        return answers

    def call(self, *call):
        return self.batch([call])[0]

    def value(self, *call):
        """The first value of a call's successful reply."""
        reply = self.call(*call)
        if reply.kind != dbus_wire.METHOD_RETURN:
            raise AssertionError(f"{call}: {reply}")
        return reply.values[0] if reply.values else None

    def name_of(self, path):
        return self.value(path, PROPERTIES, "Get", "ss", [ACCESSIBLE, "Name"]).value

    def children(self, path):
        return [child for _bus, child in self.value(path, ACCESSIBLE, "GetChildren")]

    def walk(self, path=ROOT):
        """Every object under path as (path, role name, name), parents first; walking is also how
        the program hands out object numbers."""
        found = [(path, self.value(path, ACCESSIBLE, "GetRoleName"), self.name_of(path))]
        for child in self.children(path):
            found += self.walk(child)
        return found

    def find(self, name, role=None, under=ROOT):
        for path, role_name, object_name in self.walk(under):
            if object_name == name and role in (None, role_name):
                return path
        raise AssertionError(f"no {role or 'object'} named {name!r} under {under}")

    def windows(self):
        return self.children(ROOT)

    def wait_for_box(self):
        """The message box's OK button, once the box is on the accessibility desktop."""
        box = poll("the box on the accessibility desktop", lambda: (self.windows()[1:] or [None])[0], interval=0.02)
        return self.find("OK", "push button", under=box)

    def wait_for_no_box(self):
        poll("the box gone from the accessibility desktop", lambda: len(self.windows()) == 1, interval=0.02)


def object_id(path):
    """The number of an object's path, or None for the root and the like."""
    rest = path[len(PREFIX):] if path.startswith(PREFIX) else ""
    return int(rest.split("_")[0]) if rest.split("_")[0].isdigit() else None


def bogus_paths(path):
    """Paths that never existed, made from a real object's path: a leading zero, trailing text, the
    number plus 2^32, an item of an item, an empty item number."""
    number = object_id(path)
    return [f"{PREFIX}0{number}", f"{PREFIX}{number}abc", f"{PREFIX}{number + 2 ** 32}",
            f"{PREFIX}{number}_1_5", f"{PREFIX}{number}_"]
