"""The Windows build under Wine 8, met the way tests/gui meets the Linux build: a private X desktop with
openbox, real clicks, screenshots. MIDI goes to the capture driver (testing/wine-midi-driver), whose
log says what reached which port and when.

Environment: CHANMODE_EXE, the exe (default build/windows-i686/Chanmode.exe); WINE_MIDI_DRIVER, the
capture driver (default: winecapture.drv beside the default exe).
"""

import os
import re
import runpy
import shutil
import subprocess
import sys
import tempfile
import time
import types

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))

# desktop.py lives in tests/gui; what the suites use of it is imported from here.
from desktop import (MESSAGES, PRESET_COMBO, SUBMIT, Chanmode, Desktop, EveryWayOut, KeyboardUse, ScaledWindow, poll,  # noqa: E402,F401
                     assert_paints_under, assert_same_panel, quiet_exit)
from idle import IdleUse, idle_spell  # noqa: E402,F401

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXE = os.environ.get("CHANMODE_EXE", os.path.join(REPO, "build", "windows-i686", "Chanmode.exe"))
DRIVER = os.environ.get("WINE_MIDI_DRIVER", os.path.join(REPO, "build", "windows-i686", "winecapture.drv"))


# tools/check-exe-resources.py, for its PE reader and its list of Known DLLs.
EXE_CHECKER = types.SimpleNamespace(**runpy.run_path(os.path.join(REPO, "tools", "check-exe-resources.py")))


def now():
    """The clock of the capture log: under Wine 8, QueryPerformanceCounter is CLOCK_MONOTONIC_RAW."""
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW)


class WinePrefix:
    """One fresh 32-bit prefix with its wineserver kept running, so each start of the exe is quick.
    Its sound backend is the capture driver, put in system32 so that any exe in the prefix finds it."""

    def __init__(self, desktop):
        self.dir = tempfile.mkdtemp(prefix="chanmode-wine-")
        self.env = dict(desktop.env, WINEPREFIX=os.path.join(self.dir, "prefix"), WINEARCH="win32", WINEDEBUG="-all",
                        # Without this, wineboot offers to fetch Mono and Gecko; the exe needs neither.
                        # The menu builder would copy shortcuts and icons into the host's own menus,
                        # and never remove them.
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        started = time.monotonic()
        try:
            self.run("wineboot", "-i")
            self.run("wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Audio", "/d", "capture", "/f")
            shutil.copy(DRIVER, os.path.join(self.env["WINEPREFIX"], "drive_c", "windows", "system32"))
            # The services that boot leaves running cannot start RpcSs, and JUCE's first window asks
            # COM for a class: each start of the exe would wait 3-10 s for it. A server started
            # afresh starts RpcSs at once, and the window is up in about 0.5 s.
            self.restart_server()
        except BaseException:
            self.close()
            raise
        self.boot_seconds = time.monotonic() - started

    def restart_server(self):
        self.run("wineserver", "-k")
        self.run("wineserver", "-w")
        # Kept alive until close(), so each exe start finds it running.
        self.run("wineserver", "-p")

    def set_scale(self, scale):
        """The display scale that Windows' settings give, as dots per inch (96 is 100 %); programs
        started from now on see it."""
        self.run("wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                 "/d", str(round(96 * scale)), "/f")
        self.restart_server()

    def run(self, *args):
        # Into a file, not a pipe: the servers and services that Wine starts in the background keep
        # whatever they inherit open for as long as the prefix lives.
        with open(os.path.join(self.dir, "wine.log"), "a+") as log:
            log.write(f"$ {' '.join(args)}\n")
            log.flush()
            result = subprocess.run(args, env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log, timeout=120)
            if result.returncode != 0:
                log.seek(0)
                raise AssertionError(f"{args} failed ({result.returncode}): {log.read()[-2000:]}")

    def call(self, *args):
        """(exit code, standard output) of a command in the prefix, whatever its exit code."""
        with tempfile.TemporaryFile("w+", dir=self.dir, errors="replace") as out:
            result = subprocess.run(args, env=self.env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                                    timeout=120)
            out.seek(0)
            return result.returncode, out.read()

    def host_path(self, windows_path):
        """Where a path on the prefix's drive C is on this machine."""
        drive, rest = windows_path.split(":", 1)
        assert drive.upper() == "C", windows_path
        return os.path.join(self.env["WINEPREFIX"], "drive_c", *rest.strip("\\").split("\\"))

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=60)
        shutil.rmtree(self.dir, ignore_errors=True)


class WineChanmode(Chanmode):
    """One running copy of the exe under Wine, with its own ports file and capture log. Everything a
    user does (clicks, choosing from a drop-down, boxes, the exit) is tests/gui's, unchanged."""

    def __init__(self, desktop, prefix, ports=(), exe=EXE, scale=1, env=None, cwd=None):
        """cwd: the directory it runs in; by default the exe's own, as a double-click runs it."""
        self.desktop = desktop
        self.scale = scale
        self.dir = tempfile.mkdtemp(prefix="chanmode-wine-run-")
        self.ports_file = os.path.join(self.dir, "ports")
        self.log_file = os.path.join(self.dir, "capture.log")
        self.set_ports(ports)
        env = dict(prefix.env, MIDICAPTURE_PORTS=self.ports_file, MIDICAPTURE_LOG=self.log_file, **(env or {}))
        self.started = now()
        self.stderr_file = os.path.join(self.dir, "stderr")
        with open(self.stderr_file, "w") as stderr:
            self.process = subprocess.Popen(["wine", exe], env=env, cwd=cwd or os.path.dirname(exe),
                                            stdin=subprocess.DEVNULL, stdout=stderr, stderr=stderr)
        desktop.processes.append(self.process)
        self.window = poll("the Chanmode window", lambda: self._own_window(), timeout=30)
        self.shown_after = now() - self.started
        self.stderr = ""

    def wait_exit(self, timeout=10):
        code = super().wait_exit(timeout)  # no pipes here: it only waits
        with open(self.stderr_file, errors="replace") as f:
            self.stderr = f.read()
        return code

    @staticmethod
    def _record(line):
        """A line of the capture driver's log: (seconds on now()'s clock, what, port name, hex bytes)."""
        match = re.match(r'(\d+) ([\w-]+)(?: (\d+))? "((?:[^"\\]|\\.)*)" ?(.*)$', line)
        us, what, _index, name, data = match.groups()
        return int(us) / 1e6, what, re.sub(r"\\(.)", r"\1", name), data

    def events(self):
        return [what for _, what, _, _ in self.log()]

    def sends(self):
        return [(t, name, data) for t, what, name, data in self.log() if what == "send"]

    def sent_messages(self):
        return [data for _, _, data in self.sends()]

    def destinations(self):
        return [name for _, name, _ in self.sends()]

    def stop(self):
        """Ends a copy that a failed test left running."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.cleanup()


class WineSuite:
    """Mixin for a unittest.TestCase: one desktop and one booted prefix for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop().__enter__()
        try:
            cls.prefix = WinePrefix(cls.desktop)
        except BaseException:
            cls.desktop.__exit__(None, None, None)
            raise
        print(f"\n{cls.__name__}: fresh win32 prefix booted in {cls.prefix.boot_seconds:.1f} s", file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()
        cls.desktop.__exit__(None, None, None)

    def start(self, ports=(), exe=EXE, scale=1, env=None, cwd=None):
        app = WineChanmode(self.desktop, self.prefix, ports=ports, exe=exe, scale=scale, env=env, cwd=cwd)
        self.addCleanup(app.stop)
        return app
