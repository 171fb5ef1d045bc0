"""A screen reader's view of the running program through pyatspi, a real AT-SPI client with its cache
on, as screen readers keep it: after the first read, what it reports of states and children comes
from the events the program sent.

Needs Debian's /usr/bin/python3 (python3-pyatspi, python3-gi) inside a D-Bus session
(in-bus-session.sh).
"""

import time

import pyatspi
from gi.repository import Atspi, GLib

from desktop import SLOWDOWN


class Events:
    """Every event of the given kinds that reaches this client, as (type, source name, detail1,
    any_data as text), read when the event arrives, as a screen reader does."""

    KINDS = ("object:state-changed", "object:children-changed", "object:text-changed",
             "object:selection-changed", "window")

    def __init__(self):
        self.seen = []
        for kind in self.KINDS:
            pyatspi.Registry.registerEventListener(self._on, kind)

    def _on(self, event):
        try:
            name = event.source.name
        except GLib.GError:
            name = None
        self.seen.append((event.type, name, event.detail1, str(event.any_data)))

    def close(self):
        for kind in self.KINDS:
            pyatspi.Registry.deregisterEventListener(self._on, kind)

    def clear(self):
        self.seen.clear()

    def wait_for(self, what, condition, timeout=10.0):
        """Runs the client's loop until condition(events) is true; returns its value."""
        deadline = time.monotonic() + timeout * SLOWDOWN
        context = GLib.MainContext.default()
        while True:
            while context.iteration(False):
                pass
            value = condition(self.seen)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}; events: {self.seen}")
            time.sleep(0.01)

    def settle(self, seconds=0.3):
        """Runs the loop for a while, for events that must not come."""
        end = time.monotonic() + seconds * SLOWDOWN
        context = GLib.MainContext.default()
        while time.monotonic() < end:
            while context.iteration(False):
                pass
            time.sleep(0.01)


def application(name="Chanmode"):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def find(root, name, role=None):
    return pyatspi.findDescendant(root, lambda a: a.name == name and (role is None or a.getRoleName() == role))


def states(accessible):
    return {pyatspi.stateToString(s) for s in accessible.getState().getStates()}


def text(accessible):
    try:
        return accessible.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def value_text(accessible):
    """The Value interface's text (pyatspi reads only the number)."""
    if "Value" not in pyatspi.listInterfaces(accessible):
        return None
    return Atspi.Value.get_text(accessible)
