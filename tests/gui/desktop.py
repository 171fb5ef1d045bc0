"""Drives the real Chanmode binary the way a user meets it: on an X desktop with a window manager,
through the mouse and keyboard, and by looking at the screen. MIDI goes to the sequencer stand-in,
whose log says what reached which port and when.

Environment (set by CTest): CHANMODE_BINARY, the program; SEQ_STANDIN, the preloaded stand-in library;
CHANMODE_TEST_SLOWDOWN, optional, a factor for every wait (for the program under valgrind).
"""

import os
import re
import shutil
import subprocess
import tempfile
import time

BINARY = os.environ.get("CHANMODE_BINARY", "")
STANDIN = os.environ.get("SEQ_STANDIN", "")
SLOWDOWN = float(os.environ.get("CHANMODE_TEST_SLOWDOWN", "1"))

# Where a user clicks, in client coordinates of the 320 x 360 window: the middle of each widget.
PRESET_COMBO = (168, 52)
CHANNEL_COMBOS = [(228, 124 + 32 * ch) for ch in range(4)]
PORT_COMBO = (168, 292)
SUBMIT = (251, 332)
QUIT = (172, 332)


def launched(launcher, argv, env):
    """The command and environment that start argv through a launcher that execs it (so the pid
    stays the program's), with LD_PRELOAD given to the program alone: a sanitizer build's stand-in
    cannot be preloaded into the launcher's own tools."""
    if not launcher or "LD_PRELOAD" not in env:
        return [*launcher, *argv], env
    env = dict(env)
    return [*launcher, "env", "LD_PRELOAD=" + env.pop("LD_PRELOAD"), *argv], env


def poll(what, condition, timeout=10.0, interval=0.005):
    """Returns condition()'s first true value, checking every few ms; fails with `what` on timeout."""
    deadline = time.monotonic() + timeout * SLOWDOWN
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


class Image:
    """An RGB screenshot, read through ImageMagick as a binary PPM."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @classmethod
    def from_ppm(cls, blob):
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", blob)
        width, height = int(header.group(1)), int(header.group(2))
        return cls(width, height, blob[header.end():])

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def crop(self, x, y, w, h):
        rows = [self.data[3 * ((y + r) * self.width + x):3 * ((y + r) * self.width + x + w)] for r in range(h)]
        return Image(w, h, b"".join(rows))

    def count(self, predicate):
        return sum(1 for i in range(0, len(self.data), 3) if predicate(tuple(self.data[i:i + 3])))


class Desktop:
    """A private X server with openbox, so tests can run side by side."""

    def __init__(self, size="1280x800x24"):
        self.size = size
        self.processes = []

    def __enter__(self):
        # Now and then (about once in thirty starts on a loaded machine) openbox cannot open a
        # display that Xvfb has just announced, and exits. A fresh server always does, so the
        # desktop is started again rather than failing a test that has not begun.
        for _ in range(3):
            self._start_server()
            # A file, not a pipe: nobody reads openbox's messages while it runs.
            with tempfile.TemporaryFile("w+") as messages:
                self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=messages)
                if poll("the window manager", self._wm_running, timeout=15) == "running":
                    return self
                self._stop(self.wm, self.xvfb)
                messages.seek(0)
                error = messages.read().strip()
        raise RuntimeError(f"openbox did not start: {error}")

    def _start_server(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.size, "-nolisten", "tcp"],
                                     pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as reader:
            number = reader.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number)

    def _wm_running(self):
        if self.wm.poll() is not None:
            return "exited"
        if "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False):
            return "running"
        return None

    @staticmethod
    def _stop(*processes):
        for process in processes:
            process.terminate()
            process.wait()

    def __exit__(self, *exc):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        self._stop(self.wm, self.xvfb)

    def run(self, *args, check=True):
        result = subprocess.run(args, env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError(f"{args} failed: {result.stderr.strip()}")
        return result.stdout

    def screen_width_height(self):
        w, h, _ = self.size.split("x")
        return int(w), int(h)

    def screenshot(self):
        blob = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env, capture_output=True, check=True).stdout
        return Image.from_ppm(blob)

    def save_screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)

    def windows(self, name=None, pid=None):
        # xdotool joins conditions with "or" unless told otherwise.
        args = ["xdotool", "search", "--all", "--onlyvisible"]
        if pid is not None:
            args += ["--pid", str(pid)]
        args += ["--name", name or "."]
        return [int(w) for w in self.run(*args, check=False).split()]

    def geometry(self, window):
        """(x, y, width, height) of a window's client area on the screen."""
        info = self.run("xwininfo", "-id", str(window))
        get = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")

    def frame_extents(self, window):
        """(left, right, top, bottom) of the frame the window manager put around a window."""
        out = self.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS")
        return tuple(int(n) for n in re.findall(r"\d+", out.split("=")[1]))

    def property(self, window, name):
        return self.run("xprop", "-id", str(window), name, check=False)

    def active_window(self):
        return int(self.run("xdotool", "getactivewindow", check=False).strip() or 0)

    def click(self, x, y, button=1):
        self.run("xdotool", "mousemove", str(x), str(y), "click", str(button))

    def key(self, *keys):
        self.run("xdotool", "key", *keys)


class Chanmode:
    """One running copy of the program, with its own MIDI ports and log."""

    def __init__(self, desktop, ports=(), args=(), binary=None, launcher=(), env=None):
        """launcher: a command that execs the program in its place (the pid stays the program's);
        env: variables added to the desktop's."""
        self.desktop = desktop
        self.dir = tempfile.mkdtemp(prefix="chanmode-gui-")
        self.ports_file = os.path.join(self.dir, "ports")
        self.log_file = os.path.join(self.dir, "midi.log")
        self.set_ports(ports)
        env = dict(desktop.env, SEQ_STANDIN_PORTS=self.ports_file, SEQ_STANDIN_LOG=self.log_file, LD_PRELOAD=STANDIN,
                   **(env or {}))
        argv, env = launched(launcher, [binary or BINARY, *args], env)
        self.started = time.monotonic()
        self.process = subprocess.Popen(argv, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        desktop.processes.append(self.process)
        self.window = poll("the Chanmode window", lambda: self._own_window())
        self.stderr = ""

    def _own_window(self):
        # Switching to the native title bar recreates the window during start-up, so only a window
        # that the window manager has framed is the one that stays.
        for window in self.desktop.windows(name="^Chanmode$", pid=self.process.pid):
            if self._framed(window):
                return window
        return None

    def _framed(self, window):
        try:
            return self.desktop.frame_extents(window)[2] > 0
        except (AssertionError, IndexError):
            return False

    def set_ports(self, ports):
        # Replaced in one rename, so the program never reads a half-written list.
        temp = self.ports_file + ".new"
        with open(temp, "w") as f:
            f.write("".join(p + "\n" for p in ports))
        os.replace(temp, self.ports_file)

    def client(self):
        return self.desktop.geometry(self.window)

    def click(self, point):
        x, y, _, _ = self.client()
        self.desktop.click(x + point[0], y + point[1])

    def view(self, window=None):
        """The window's client area (or another window's of the program: a drop-down, a box) once it
        has stopped changing, with the pointer out of the way (a drop-down may still be fading out,
        a highlight following the pointer)."""
        self.desktop.run("xdotool", "mousemove", "0", "0")
        x, y, w, h = self.desktop.geometry(window) if window else self.client()
        shots = [None]

        def settled():
            shots.append(self.desktop.screenshot().crop(x, y, w, h))
            return shots[-1] if shots[-1].data == getattr(shots[-2], "data", None) else None
        return poll("the window to stop changing", settled, interval=0.03)

    def wait_until_settled(self):
        """Waits for the start-up notifications to be painted: the four channels show their text."""
        poll("channel texts to appear", lambda: all(has_text(self.view(), combo_text_area(c)) for c in CHANNEL_COMBOS))

    def choose(self, combo, item_index):
        """Opens a combo box's drop-down with a click and clicks one of its items, each click again
        if nothing came of it (see _again_until)."""
        popup = self.open_drop_down(combo)
        opened = time.monotonic()
        px, py, pw, ph = self.desktop.geometry(popup)
        item_height = 24  # a drop-down item is as tall as its combo box
        self.desktop.run("xdotool", "mousemove", str(px + pw // 2), str(py + item_height * item_index + item_height // 2))
        # A drop-down ignores clicks in its first 250 ms, so that the click that opened it selects
        # nothing; a user is never quicker than that.
        time.sleep(max(0.0, opened + 0.3 * SLOWDOWN - time.monotonic()))
        self._again_until("the drop-down to close", lambda: self.desktop.run("xdotool", "click", "1"),
                          lambda: popup not in self.desktop.windows(pid=self.process.pid))

    def open_drop_down(self, combo):
        """Opens a combo box's drop-down with a click (again if nothing came of it); returns its window."""
        before = set(self.desktop.windows(pid=self.process.pid))
        return self._again_until("the drop-down", lambda: self.click(combo),
                                 lambda: ([w for w in self.desktop.windows(pid=self.process.pid) if w not in before] or [None])[0])

    def quit(self):
        self._again_until("the program to go", lambda: self.click(QUIT), self._gone)

    def close_with_alt_f4(self):
        """The window manager's close, from the keyboard, on this window once it is surely active."""
        def activated():
            self.desktop.run("xdotool", "windowactivate", "--sync", str(self.window), check=False)
            return self.desktop.active_window() == self.window

        def press():
            poll("the window to be active", activated)
            self.desktop.key("alt+F4")
        self._again_until("the program to go", press, self._gone)

    def close_with_button(self):
        """A click on the close button, at the right end of openbox's title bar."""
        def click():
            x, y, w, _h = self.client()
            _left, right, top, _bottom = self.desktop.frame_extents(self.window)
            self.desktop.click(x + w + right - 10, y - top // 2)
        self._again_until("the program to go", click, self._gone)

    def _again_until(self, what, action, done, attempts=3):
        """Does action (a click or key), and again while done() is still false 2 s later: a loaded
        machine can make a busy program or window manager miss a click or key, as it would a
        user's, and a user tries again. Returns done()'s value; fails when no try had an effect."""
        for attempt in range(attempts):
            try:
                action()
            except AssertionError:
                pass  # what it acts on went while being looked for: it is going
            try:
                return poll(what, done, timeout=2.0 if attempt < attempts - 1 else 10.0)
            except AssertionError:
                if attempt == attempts - 1:
                    raise

    def _gone(self):
        return self.process.poll() is not None

    def wait_for_box(self, title):
        return poll(f"the '{title}' box", lambda: (self.desktop.windows(name=f"^{title}$", pid=self.process.pid) or [None])[0])

    def dismiss_box(self, window):
        # One Return only: pressed again while the box is slow to go, it would reach the panel's
        # focused SUBMIT once the box had gone, and submit again.
        self.desktop.run("xdotool", "windowactivate", "--sync", str(window))
        self.desktop.key("Return")
        poll("the box to close", lambda: window not in self.desktop.windows(pid=self.process.pid))
        # The program finishes the modal loop just after the box goes; no user clicks quicker.
        time.sleep(0.1)

    def log(self):
        """The MIDI log's records so far, each as _record reads it."""
        if not os.path.exists(self.log_file):
            return []
        with open(self.log_file, encoding="utf-8", errors="replace") as f:
            return [self._record(line.rstrip("\n")) for line in f]

    @staticmethod
    def _record(line):
        """A line of the stand-in's log: (monotonic seconds, what, rest of the line)."""
        ns, _pid, what, *rest = line.split(" ", 3)
        return int(ns) / 1e9, what, rest[0] if rest else ""

    def sends(self):
        return [(t, rest) for t, what, rest in self.log() if what == "send"]

    def wait_exit(self, timeout=10):
        try:
            out, self.stderr = self.process.communicate(timeout=timeout * SLOWDOWN)
        except subprocess.TimeoutExpired:
            shot = os.path.join(tempfile.gettempdir(), f"chanmode-no-quit-{self.process.pid}.png")
            self.desktop.save_screenshot(shot)
            raise AssertionError(f"Chanmode did not quit; the screen then: {shot}")
        return self.process.returncode

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)




def combo_text_area(centre):
    """Where a combo box draws its text: its left part, clear of the arrow."""
    x, y = centre
    return (x - 60, y - 8, 100, 16) if centre in CHANNEL_COMBOS else (x - 130, y - 8, 220, 16)


def has_text(image, area):
    """True when light text pixels stand in an area; without fonts JUCE silently draws no text."""
    return image.crop(*area).count(lambda p: min(p) > 180) > 10


def sysex_bytes(rest):
    return re.search(r"bytes=([0-9A-F ]+)", rest).group(1).strip()


def destination_name(rest):
    return re.search(r'name="([^"]*)"', rest).group(1)


def quiet_exit(test, app):
    """The process ended with 0 and JUCE said nothing: no leaked objects, no failed assertion."""
    test.assertEqual(app.wait_exit(), 0)
    test.assertNotIn("Leaked objects", app.stderr)
    test.assertNotIn("JUCE Assertion failure", app.stderr)


class EveryWayOut:
    """Mixin for a unittest.TestCase whose start(ports=...) starts the program (on Linux or under
    Wine): every way a user ends it ends it with exit code 0 and JUCE silent."""

    WAYS_OUT = {
        "QUIT": Chanmode.quit,
        "the title bar's close button": Chanmode.close_with_button,
        "the window manager's close (Alt+F4)": Chanmode.close_with_alt_f4,
    }

    def test_ends_with_exit_code_0_by_every_way_out(self):
        for what, close in self.WAYS_OUT.items():
            with self.subTest(what):
                app = self.start(ports=["ORVEN4 MIDI 1"])
                app.wait_until_settled()
                close(app)
                quiet_exit(self, app)
