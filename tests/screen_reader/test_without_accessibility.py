"""The program where accessibility is missing, broken or switched off: it starts, works by keys alone,
prints nothing and exits 0; and where the accessibility bus goes away while it runs, it carries on
and is back on the accessibility desktop once the bus is."""

import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from desktop import MESSAGES, SESSION_BUS_CONFIG, DesktopSuite, poll

# A session bus that activates nothing: no accessibility service behind it.
BARE_BUS_CONFIG = """<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <policy context="default"><allow send_destination="*"/><allow own="*"/></policy>
</busconfig>
"""

LIST_APPLICATIONS = "import pyatspi; print([a.name for a in pyatspi.Registry.getDesktop(0) if a is not None])"


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(parent, []).append(int(entry))
    found, queue = [], list(children.get(pid, []))
    while queue:
        child = queue.pop()
        found.append(child)
        queue.extend(children.get(child, []))
    return found


class Bus:
    """A D-Bus session bus of the test's own, with at-spi behind it unless bare."""

    def __init__(self, runtime, bare=False):
        args = ["dbus-daemon", "--nofork", "--print-address=1"]
        if bare:
            config = os.path.join(runtime, "bare-bus.conf")
            with open(config, "w") as f:
                f.write(BARE_BUS_CONFIG.format(dir=runtime))
            args.append(f"--config-file={config}")
        else:
            args.append(f"--config-file={SESSION_BUS_CONFIG}")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        self.process = subprocess.Popen(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.address

    def applications(self):
        """The names on the accessibility desktop, as a fresh client sees them (starting at-spi
        when it is not running)."""
        out = subprocess.run(["/usr/bin/python3", "-c", LIST_APPLICATIONS], env=self.env, capture_output=True, text=True, timeout=30)
        return out.stdout.strip()

    def owner_pid(self, name):
        out = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.GetConnectionUnixProcessID", f"string:{name}"],
                             env=self.env, capture_output=True, text=True)
        return int(out.stdout.split()[-1]) if out.returncode == 0 else None

    def stop(self):
        # The at-spi daemons this bus started end with it.
        self.process.terminate()
        self.process.wait()


class WithoutAccessibilityTest(DesktopSuite, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.runtime = tempfile.mkdtemp(prefix="chanmode-a11y-")
        self.addCleanup(shutil.rmtree, self.runtime, True)
        # The desktop's own environment carries no bus: each case gives the program its own.
        for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE"):
            self.desktop.env.pop(name, None)

    def bus(self, bare=False):
        bus = Bus(self.runtime, bare)
        self.addCleanup(bus.stop)
        return bus

    def session_by_keys(self, app):
        """CH1 to CD/LINE, Tab on to SUBMIT, Return, the box closed with Return."""
        app.wait_until_settled()
        for key in ["Tab", "Down"] + ["Tab"] * 6 + ["Return"]:
            app.desktop.key(key)
            time.sleep(0.05)
        box = app.wait_for_box("Succeed")
        self.assertEqual(app.sent_messages(), [MESSAGES[0].replace("00 F7", "01 F7")] + MESSAGES[1:])
        app.dismiss_box(box)

    def quits_silently(self, app):
        app.quit()
        self.assertEqual(app.wait_exit(), 0)
        # A Debug build's JUCE names itself at start, with or without accessibility.
        self.assertEqual(re.sub(r"^JUCE v[0-9.]+\n", "", app.stderr), "")

    def test_starts_works_and_says_nothing_where_no_screen_reader_can_be(self):
        hung = socket.socket(socket.AF_UNIX)
        hung.bind(os.path.join(self.runtime, "hung"))
        hung.listen(8)  # and never accepts: a bus that hangs
        self.addCleanup(hung.close)
        cases = {
            "no session bus": lambda: {"XDG_RUNTIME_DIR": self.runtime},
            "a dead bus address": lambda: {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.runtime}/gone"},
            "a hung bus": lambda: {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.runtime}/hung"},
            "a bus without at-spi": lambda: {"DBUS_SESSION_BUS_ADDRESS": self.bus(bare=True).address},
            "NO_AT_BRIDGE=1": lambda: {"DBUS_SESSION_BUS_ADDRESS": self.bus().address, "NO_AT_BRIDGE": "1"},
        }
        for case, env in cases.items():
            with self.subTest(case):
                app = self.start(ports=["ORVEN4 MIDI 1"], env={"XDG_RUNTIME_DIR": self.runtime, **env()})
                self.session_by_keys(app)
                self.quits_silently(app)

    def test_no_at_bridge_keeps_it_off_the_accessibility_desktop(self):
        bus = self.bus()
        app = self.start(ports=["ORVEN4 MIDI 1"], env={**bus.env, "NO_AT_BRIDGE": "1"})
        app.wait_until_settled()
        self.assertNotIn("Chanmode", bus.applications())
        self.quits_silently(app)

    def test_the_accessibility_bus_going_away_and_coming_back(self):
        bus = self.bus()
        bus.applications()  # at-spi up first, as on a desktop
        app = self.start(ports=["ORVEN4 MIDI 1"], env=bus.env)
        poll("the program on the accessibility desktop", lambda: "'Chanmode'" in bus.applications())

        # The launcher and the accessibility bus it runs, killed as a crash would.
        launcher = bus.owner_pid("org.a11y.Bus")
        for pid in [*descendants(launcher), launcher]:
            os.kill(pid, signal.SIGKILL)
        poll("the accessibility bus gone", lambda: bus.owner_pid("org.a11y.Bus") is None)
        self.session_by_keys(app)

        # A client asking for the accessibility bus starts it again, and the program comes back.
        poll("the program back on the accessibility desktop", lambda: "'Chanmode'" in bus.applications(), timeout=20)
        self.quits_silently(app)


if __name__ == "__main__":
    unittest.main()
