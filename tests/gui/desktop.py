"""Drives the real Chanmode binary the way a user meets it: on an X desktop with a window manager,
through the mouse and keyboard, and by looking at the screen. MIDI goes to the sequencer stand-in,
whose log says what reached which port and when.

Environment (set by CTest): CHANMODE_BINARY, the program; SEQ_STANDIN, the preloaded stand-in library;
CHANMODE_TEST_SLOWDOWN, optional, a factor for every wait (for the program under valgrind).
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

BINARY = os.environ.get("CHANMODE_BINARY", "")
STANDIN = os.environ.get("SEQ_STANDIN", "")
SLOWDOWN = float(os.environ.get("CHANMODE_TEST_SLOWDOWN", "1"))
# A session bus whose socket is in its session's XDG_RUNTIME_DIR.
SESSION_BUS_CONFIG = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "session-bus.conf"))

# Where a user clicks, in client coordinates of the 320 x 360 window: the middle of each widget.
PRESET_COMBO = (168, 52)
CHANNEL_COMBOS = [(228, 124 + 32 * ch) for ch in range(4)]
PORT_COMBO = (168, 292)
SUBMIT = (251, 332)
QUIT = (172, 332)

# How long a person holds the button down in a click; the tests click once, as a person does.
PRESS_SECONDS = 0.08

PANEL = (0x30, 0x30, 0x30)
MESSAGES = [f"F0 42 40 79 7F 5A 0{ch} 00 F7" for ch in range(4)]

# For the sequencer stand-in: it tells the program nothing of ports coming and going, so that a port
# gone just before SUBMIT reaches the submission unseen.
UNANNOUNCED = {"SEQ_STANDIN_ANNOUNCE": "none"}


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


def a_list_that_stays(desktop, pid, before, look=0.3):
    """The window of the list just opened (the first of pid's windows not in before) once it shows;
    fails when none shows, or when it closes within the look seconds that a user takes to read it: a
    list stays open until the user picks from it or presses Escape."""
    popup = poll("the drop-down", lambda: ([w for w in desktop.windows(pid=pid) if w not in before] or [None])[0])
    deadline = time.monotonic() + look * SLOWDOWN
    while time.monotonic() < deadline:
        if popup not in desktop.windows(pid=pid):
            raise AssertionError("the drop-down's list closed as it opened")
        time.sleep(0.02)
    return popup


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


class WindowManager:
    """How a desktop's window manager is started on the private X server. session_bus: in a D-Bus
    session of its own, as in its desktop session; nested: a Wayland compositor in a window of that
    X server, the program running through its Xwayland (see NESTED); env: added to its environment,
    "{size}" standing for the screen's WIDTHxHEIGHT; files: written into its home before it starts."""

    def __init__(self, *command, session_bus=False, nested=False, env=None, files=None):
        self.command, self.session_bus, self.nested = list(command), session_bus, nested
        self.env, self.files = env or {}, files or {}


# The desktops the GUI tests can run on, each as its own session starts it (Debian 12's packages).
WINDOW_MANAGERS = {
    "openbox": WindowManager("openbox", "--sm-disable"),
    # GNOME on Xorg.
    "mutter-x11": WindowManager("mutter", "--x11", "--replace", "--sm-disable", session_bus=True),
    # Xfce: xfwm4 reads its settings from xfconfd, which D-Bus starts; compositing on, as in Xfce.
    "xfwm4": WindowManager("xfwm4", session_bus=True),
    "icewm": WindowManager("icewm"),
    # Without a wallpaper: setting its style's one fails on a bare X server, and says so in a
    # message window over the desktop.
    "fluxbox": WindowManager("fluxbox", files={".fluxbox/overlay": "background: none\n"}),
    # KDE Plasma on X11, with its Breeze title bars.
    "kwin-x11": WindowManager("kwin_x11", "--replace", session_bus=True),
    # GNOME's default session: mutter as the Wayland compositor, its output as big as the X server's
    # screen, the program through Xwayland.
    "mutter-wayland": WindowManager("mutter", "--wayland", "--nested", "--sm-disable", session_bus=True, nested=True,
                                    env={"MUTTER_DEBUG_DUMMY_MODE_SPECS": "{size}"}),
}

# A nested compositor takes the first free display number from :0 for its Xwayland. In a mount and
# network namespace of its own with a private /tmp it always gets :0, touching no other display
# (their lock files, sockets and abstract sockets stay out of sight). Into that /tmp go the outer X
# server's socket, as :99 (outside it may be :0), and the desktop's folder, at the same path, where
# the program's files are. The compositor's first child writes out Xwayland's DISPLAY and
# XAUTHORITY, then waits.
#   $1 the desktop's folder, $2 the outer display's number, then the compositor's command
NESTED = r"""
set -e
folder=$1 private=$1/private-tmp outer=/tmp/.X11-unix/X$2
shift 2
mkdir "$private" && mount -t tmpfs -o mode=1777 tmpfs "$private"
mkdir -m 1777 "$private/.X11-unix" && touch "$private/.X11-unix/X99" && mount --bind "$outer" "$private/.X11-unix/X99"
mkdir "$private/${folder#/tmp/}" && mount --bind "$folder" "$private/${folder#/tmp/}"
mkdir -m 700 "$private/runtime"
mount --rbind "$private" /tmp
export XDG_RUNTIME_DIR=/tmp/runtime DISPLAY=:99
exec "$@" -- sh -c 'env > "$1.new" && mv "$1.new" "$1" && exec sleep infinity' sh "$folder/xwayland-env"
"""


class Desktop:
    """A private X server with a window manager (openbox unless told: WINDOW_MANAGERS), so tests can
    run side by side. Under a nested compositor, run() and popen() reach the program's display
    (Xwayland) and input() the outer X server, whose pointer and keyboard are the compositor's."""

    def __init__(self, size="1280x800x24", wm="openbox"):
        self.size = size
        self.wm_name = wm
        self.processes = []
        self.wm = self.folder = None

    def __enter__(self):
        self._start_server()
        try:
            self._start_wm()
        except BaseException:
            # Nothing of a desktop that did not start is left running, or in /tmp.
            self.__exit__(None, None, None)
            raise
        return self

    def _start_wm(self):
        manager = WINDOW_MANAGERS[self.wm_name]
        # Under /tmp, where a nested compositor's private /tmp shows it too.
        self.folder = tempfile.mkdtemp(prefix="chanmode-desktop-", dir="/tmp" if manager.nested else None)
        # The window manager keeps its settings in a home of its own, and has a runtime folder of its
        # own, as a login session does: its buses' sockets go there, not into /tmp.
        runtime = os.path.join(self.folder, "runtime")
        os.mkdir(runtime, 0o700)
        wm_env = dict(self.env, HOME=os.path.join(self.folder, "home"), XDG_RUNTIME_DIR=runtime)
        for name, text in manager.files.items():
            path = os.path.join(wm_env["HOME"], name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        width, height = self.screen_width_height()
        wm_env.update({k: v.format(size=f"{width}x{height}") for k, v in manager.env.items()})
        command = manager.command
        if manager.session_bus:
            command = ["dbus-run-session", f"--config-file={SESSION_BUS_CONFIG}", "--", *command]
        if manager.nested:
            command = ["unshare", "-m", "-n", "sh", "-c", NESTED, "sh", self.folder, self.env["DISPLAY"][1:], *command]
        # A file, not a pipe: nobody reads the window manager's messages while it runs.
        with tempfile.TemporaryFile("w+") as messages:
            # A session of its own, so that its helpers (the D-Bus daemon, Xwayland) end with it.
            self.wm = subprocess.Popen(command, env=wm_env, stdout=subprocess.DEVNULL, stderr=messages,
                                       start_new_session=True)
            if manager.nested:
                self._enter_nested()
            if poll("the window manager", self._wm_running, timeout=15) == "running":
                # The first key that xdotool sends comes from another device than the core
                # keyboard, so the server announces a new keyboard map; openbox then takes its
                # key bindings off and on again, and a key arriving meanwhile (Alt+F4) can pass it
                # by. A person's keyboard does not do this: here it happens before any test.
                self.input("key", "shift")
                # The server puts the pointer at the screen's centre, where every program here
                # centres its window. Under Wine a pointer that then jumps off the window is still
                # believed to be where the window last saw it, over CH2's list when it opens; a
                # person's pointer rests elsewhere.
                self.input("mousemove", "0", "0")
                return
            messages.seek(0)
            raise RuntimeError(f"{self.wm_name} did not start: {messages.read().strip()}")

    def _start_server(self):
        read_fd, write_fd = os.pipe()
        # -noreset: by default the server resets when its last client goes, and the first xprop
        # that looks for openbox is that client; a reset while openbox was still connecting made
        # openbox fail to open the display, about once in twenty starts on a busy 2-core machine.
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.size, "-nolisten", "tcp", "-noreset"],
                                     pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as reader:
            number = reader.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        # The screen, its pointer and keyboard; and where programs run (the same unless nested).
        self.screen_env = dict(os.environ, DISPLAY=":" + number)
        self.env = self.screen_env
        self.enter = []

    def _enter_nested(self):
        """Points run() and popen() at the compositor's Xwayland, inside its namespaces, once its
        first child has written out where Xwayland is."""
        env_file = os.path.join(self.folder, "xwayland-env")
        poll("the compositor's Xwayland", lambda: os.path.exists(env_file) or self.wm.poll() is not None, timeout=15)
        if self.wm.poll() is not None:
            return
        with open(env_file) as f:
            nested = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.env = dict(os.environ, DISPLAY=nested["DISPLAY"], XAUTHORITY=nested["XAUTHORITY"])
        # -r: the compositor's root too; entering a mount namespace alone would leave a chroot (a
        # later Debian's tests run in a Debian 12 root) for the namespace's own /.
        self.enter = ["nsenter", "-t", str(self.wm.pid), "-m", "-n", "-r"]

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

    def _stop_wm(self):
        """Ends the window manager and what it started: its session's processes. Fluxbox hangs on
        SIGTERM, so what is left after a while gets SIGKILL."""
        for sig, grace in ((signal.SIGTERM, 3), (signal.SIGKILL, None)):
            try:
                os.killpg(self.wm.pid, sig)
                self.wm.wait(timeout=grace)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                pass
        self.wm.wait()

    def __exit__(self, *exc):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        if self.wm:
            self._stop_wm()
        self._stop(self.xvfb)
        # Under a nested compositor its private /tmp is mounted below the folder until it ends.
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)

    def run(self, *args, check=True):
        """Runs a tool on the program's display; returns what it printed."""
        result = subprocess.run([*self.enter, *args], env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError(f"{args} failed: {result.stderr.strip()}")
        return result.stdout

    def popen(self, args, env=None, **kwargs):
        """Starts a program on the program's display (env: its environment, the desktop's by default)."""
        return subprocess.Popen([*self.enter, *args], env=env or self.env, **kwargs)

    def input(self, *xdotool_args):
        """xdotool's pointer and keyboard commands, on the screen a user sees and touches."""
        result = subprocess.run(["xdotool", *xdotool_args], env=self.screen_env, capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError(f"xdotool {xdotool_args} failed: {result.stderr.strip()}")

    def screen_width_height(self):
        w, h, _ = self.size.split("x")
        return int(w), int(h)

    def screen_centre(self):
        width, height = self.screen_width_height()
        return width / 2, height / 2

    def screenshot(self):
        blob = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.screen_env, capture_output=True, check=True).stdout
        return Image.from_ppm(blob)

    def save_screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.screen_env, check=True)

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

    def focused_window(self):
        """The window that has the X input focus (not the window manager's active window)."""
        return int(self.run("xdotool", "getwindowfocus", "-f", check=False).strip() or 0)

    def click(self, x, y, button=1):
        """A person's click: the pointer moved there, the button pressed and released."""
        self.input("mousemove", str(x), str(y), "mousedown", str(button),
                   "sleep", f"{PRESS_SECONDS * SLOWDOWN:.3f}", "mouseup", str(button))

    def key(self, *keys):
        self.input("key", *keys)

    def watch_maps(self):
        """Starts recording every window mapped on the screen from now on (see MapWatch)."""
        watch = MapWatch(self)
        self.processes.append(watch.process)
        return watch

    def serve_xsettings(self, settings):
        """Serves XSETTINGS (as a desktop's settings daemon does) until the desktop ends; only
        programs started afterwards see them."""
        config = tempfile.NamedTemporaryFile("w", prefix="chanmode-xsettings-", suffix=".conf", delete=False)
        with config:
            config.write("".join(f"{name} {value}\n" for name, value in settings.items()))
        daemon = self.popen(["xsettingsd", "--config", config.name],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.processes.append(daemon)
        # It says so once it has made the window that owns the settings selection.
        for line in daemon.stderr:
            if "Created window" in line:
                break
        else:
            raise RuntimeError(f"xsettingsd did not start ({daemon.wait()})")
        os.unlink(config.name)


class MapWatch:
    """The windows mapped on the root window, as xev reports them: each top-level window a user sees
    (the window manager's frame around it, or a window that bypasses the window manager) is one
    MapNotify."""

    MARK = "CHANMODE_MAP_WATCH"

    def __init__(self, desktop):
        self.desktop = desktop
        self.output = tempfile.NamedTemporaryFile("w+", prefix="chanmode-maps-")
        self.process = desktop.popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure", "-event", "property"],
                                     stdout=self.output, stderr=subprocess.DEVNULL)

        # Listening once xev reports a change of a root property made after it started.
        def listening():
            desktop.run("xprop", "-root", "-f", self.MARK, "8s", "-set", self.MARK, "1")
            return self.MARK in self._text()
        poll("xev to listen", listening, interval=0.05)

    def _text(self):
        self.output.seek(0)
        return self.output.read()

    def mapped(self):
        """The ids of the windows mapped since the watch began, in order."""
        return [int(w, 16) for w in re.findall(r"^MapNotify event,.*?\n\s+event 0x[0-9a-f]+, window (0x[0-9a-f]+)",
                                               self._text(), re.M)]


class Chanmode:
    """One running copy of the program, with its own MIDI ports and log."""

    def __init__(self, desktop, ports=(), args=(), binary=None, scale=1, launcher=(), env=None):
        """scale: the desktop's, by which the window is scaled; launcher: a command that execs the
        program in its place (the pid stays the program's); env: variables added to the desktop's."""
        self.desktop = desktop
        self.scale = scale
        self.dir = tempfile.mkdtemp(prefix="chanmode-gui-", dir=desktop.folder)
        self.ports_file = os.path.join(self.dir, "ports")
        self.log_file = os.path.join(self.dir, "midi.log")
        self.set_ports(ports)
        env = dict(desktop.env, SEQ_STANDIN_PORTS=self.ports_file, SEQ_STANDIN_LOG=self.log_file, LD_PRELOAD=STANDIN,
                   **(env or {}))
        argv, env = launched([*desktop.enter, *launcher], [binary or BINARY, *args], env)
        self.started = time.monotonic()
        self.process = subprocess.Popen(argv, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        desktop.processes.append(self.process)
        self.window = poll("the Chanmode window", lambda: self._own_window())
        self.stderr = ""

    def _own_window(self):
        # Only a window that the window manager has framed is the one a user sees.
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
        self.last_ports = list(ports)
        # Replaced in one rename, so the program never reads a half-written list.
        temp = self.ports_file + ".new"
        with open(temp, "w") as f:
            f.write("".join(p + "\n" for p in ports))
        os.replace(temp, self.ports_file)

    def client(self):
        return self.desktop.geometry(self.window)

    def at_scale(self, point):
        """A point of the 320 x 360 panel where the scaled window shows it, in client pixels."""
        return tuple(round(v * self.scale) for v in point)

    def click(self, point):
        x, y, _, _ = self.client()
        px, py = self.at_scale(point)
        self.desktop.click(x + px, y + py)

    def view(self, window=None):
        """The window's client area (or another window's of the program: a drop-down, a box) once it
        has stopped changing, with the pointer out of the way (a drop-down may still be fading out,
        a highlight following the pointer)."""
        self.desktop.input("mousemove", "0", "0")
        x, y, w, h = self.desktop.geometry(window) if window else self.client()
        shots = [None]

        def settled():
            shots.append(self.desktop.screenshot().crop(x, y, w, h))
            return shots[-1] if shots[-1].data == getattr(shots[-2], "data", None) else None
        return poll("the window to stop changing", settled, interval=0.03)

    def wait_until_settled(self):
        """Waits for the start-up notifications to be painted: the four channels show their text."""
        poll("channel texts to appear",
             lambda: all(has_text(self.view(), self.at_scale(combo_text_area(c))) for c in CHANNEL_COMBOS))

    def choose(self, combo, item_index):
        """Opens a combo box's drop-down with a click and clicks one of its items."""
        # A drop-down ignores clicks in its first 250 ms, so that the click that opened it selects
        # nothing; a user, who reads the list first, is never quicker than that.
        popup = self.open_drop_down(combo)
        px, py, pw, ph = self.desktop.geometry(popup)
        item_height = round(24 * self.scale)  # a drop-down item is as tall as its combo box
        self._once_until("the drop-down to close",
                         lambda: self.desktop.click(px + pw // 2, py + item_height * item_index + item_height // 2),
                         lambda: popup not in self.desktop.windows(pid=self.process.pid))

    def open_drop_down(self, combo):
        """Opens a combo box's drop-down with a click; returns its window once a user has read it."""
        before = set(self.desktop.windows(pid=self.process.pid))
        self.click(combo)
        return a_list_that_stays(self.desktop, self.process.pid, before)

    def look_at_port_list(self):
        """Opens the port drop-down and closes it with Escape, as a user checking the port does; the
        program lists the ports anew as it opens."""
        popup = self.open_drop_down(PORT_COMBO)
        self.desktop.key("Escape")
        poll("the drop-down to close", lambda: popup not in self.desktop.windows(pid=self.process.pid))

    def quit(self):
        self._once_until("the program to go", lambda: self.click(QUIT), self._gone)

    def close_with_alt_f4(self):
        """The window manager's close, from the keyboard, on this window once it is surely active."""
        def activated():
            self.desktop.run("xdotool", "windowactivate", "--sync", str(self.window), check=False)
            return self.desktop.active_window() == self.window

        def press():
            poll("the window to be active", activated)
            self.desktop.key("alt+F4")
        self._once_until("the program to go", press, self._gone)

    def close_with_button(self):
        """A click on the close button, at the right end of openbox's title bar."""
        def click():
            x, y, w, _h = self.client()
            _left, right, top, _bottom = self.desktop.frame_extents(self.window)
            self.desktop.click(x + w + right - 10, y - top // 2)
        self._once_until("the program to go", click, self._gone)

    @staticmethod
    def _once_until(what, action, done):
        """Does action (a click or key) once, as a person would, and returns done()'s value once it
        is true; fails when the action had no effect."""
        try:
            action()
        except AssertionError:
            pass  # what it acts on went while being looked for: it is going
        return poll(what, done)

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

    def sent_messages(self):
        """The bytes of each message sent so far, as hex ("F0 42 ... F7")."""
        return [sysex_bytes(rest) for _, rest in self.sends()]

    def destinations(self):
        """The name of the port each message sent so far went to."""
        return [destination_name(rest) for _, rest in self.sends()]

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




def size_hints(desktop, window):
    """WM_NORMAL_HINTS' minimum and maximum size, each (width, height) or None."""
    hints = desktop.property(window, "WM_NORMAL_HINTS")

    def size(which):
        found = re.search(which + r" size: (\d+) by (\d+)", hints)
        return (int(found.group(1)), int(found.group(2))) if found else None
    return size("minimum"), size("maximum")


def frame(desktop, window):
    """(x, y, width, height) of a window with the frame its window manager put around it."""
    x, y, w, h = desktop.geometry(window)
    left, right, top, bottom = desktop.frame_extents(window) if "=" in desktop.property(window, "_NET_FRAME_EXTENTS") else (0,) * 4
    return x - left, y - top, w + left + right, h + top + bottom


def centre(area):
    x, y, w, h = area
    return x + w / 2, y + h / 2


def near(point, expected, tolerance=2):
    return all(abs(a - b) <= tolerance for a, b in zip(point, expected))


def combo_text_area(centre):
    """Where a combo box draws its text: its left part, clear of the arrow."""
    x, y = centre
    return (x - 60, y - 8, 100, 16) if centre in CHANNEL_COMBOS else (x - 130, y - 8, 220, 16)


def has_text(image, area):
    """True when light text pixels stand in an area; without fonts JUCE silently draws no text."""
    return image.crop(*area).count(lambda p: min(p) > 180) > 10


def submit_enabled(image):
    """SUBMIT's fill beside its text: light blue when enabled, half-transparent over the dark panel
    when greyed."""
    return min(image.pixel(206, 336)) > 160


def sysex_bytes(rest):
    return re.search(r"bytes=([0-9A-F ]+)", rest).group(1).strip()


def destination_name(rest):
    return re.search(r'name="([^"]*)"', rest).group(1)


def quiet_exit(test, app):
    """The process ended with 0 and JUCE said nothing: no leaked objects, no failed assertion."""
    test.assertEqual(app.wait_exit(), 0)
    test.assertNotIn("Leaked objects", app.stderr)
    test.assertNotIn("JUCE Assertion failure", app.stderr)


def on_submit(x, y):
    """Within SUBMIT, which JUCE draws more saturated while it has the keyboard focus; whether it has
    it after a message box is up to the library. Disabled, it would be drawn at half opacity over the
    dark panel, far darker than either."""
    return 200 <= x < 302 and 320 <= y < 344


def assert_same_panel(test, after, before, but_the_port_box=False):
    """The panel looks as it did: a repaint after the box may shade the anti-aliased pixels of a
    rounded corner by a step or two, while a changed text, selection or SUBMIT state changes many
    pixels by far more. but_the_port_box: the port box may show another port (or none)."""
    changed = []
    for i in range(0, len(before.data), 3):
        x, y = i // 3 % before.width, i // 3 // before.width
        if but_the_port_box and 32 <= x < 304 and 280 <= y < 304:
            continue
        step = max(abs(a - b) for a, b in zip(before.data[i:i + 3], after.data[i:i + 3]))
        if step > (48 if on_submit(x, y) else 16):
            changed.append((x, y, step))
    test.assertEqual(changed[:10], [], "the panel is as it was before SUBMIT")


def assert_paints_under(test, app, box, panel):
    """Lays a box over the panel and takes it away again: a program that still runs its loop paints
    what the box uncovered; a frozen one leaves it blank."""
    _, y, _, _ = app.desktop.geometry(box)
    cx, cy, _, _ = app.client()
    app.desktop.run("xdotool", "windowmove", "--sync", str(box), str(cx), str(cy))
    app.desktop.run("xdotool", "windowmove", "--sync", str(box), str(cx + 400), str(y))
    assert_same_panel(test, app.view(), panel)


def edge_pixels(image, depth=2):
    """The colours of the outermost `depth` rows and columns of an image."""
    rows = [y for y in range(depth)] + [image.height - 1 - y for y in range(depth)]
    columns = [x for x in range(depth)] + [image.width - 1 - x for x in range(depth)]
    return ({image.pixel(x, y) for x in range(image.width) for y in rows}
            | {image.pixel(x, y) for x in columns for y in range(image.height)})


class ScaledWindow:
    """Mixin for a unittest.TestCase whose start_scaled(scale, ports=...) starts the program (on Linux
    or under Wine) at a display scale listed in SCALES: the client area is the panel's 320 x 360
    times the scale, the dark panel reaches every edge, and a session of clicks at the scaled places
    sends the four messages."""

    SCALES = ()

    def test_the_panel_fills_a_scaled_window_and_takes_clicks_at_scaled_places(self):
        for scale in self.SCALES:
            with self.subTest(scale=scale):
                app = self.start_scaled(scale, ports=["ORVEN4 MIDI 1"])
                app.wait_until_settled()
                self.assertEqual(app.client()[2:], (round(320 * scale), round(360 * scale)))
                self.assertEqual(edge_pixels(app.view()), {PANEL}, "the panel to every edge of the client area")

                app.choose(CHANNEL_COMBOS[1], 1)
                app.click(SUBMIT)
                app.dismiss_box(app.wait_for_box("Succeed"))
                cd_on_ch2 = MESSAGES[1].replace("00 F7", "01 F7")
                self.assertEqual(app.sent_messages(), [MESSAGES[0], cd_on_ch2, *MESSAGES[2:]])
                app.quit()
                quiet_exit(self, app)


class DesktopSuite:
    """Mixin for a unittest.TestCase: a private desktop for each test, and start() for a copy of the
    program on it that goes when the test ends."""

    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)

    def start(self, **kwargs):
        app = Chanmode(self.desktop, **kwargs)
        self.addCleanup(app.cleanup)
        return app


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


# The ring the program draws just outside the widget that has the keyboard focus (amber, 0xffc000).
def focus_mark_pixels(image, area=None):
    image = image.crop(*area) if area else image
    return image.count(lambda p: p[0] > 0xD0 and 0x90 < p[1] < 0xE0 and p[2] < 0x50)


def around(bounds, margin=3):
    x, y, w, h = bounds
    return x - margin, y - margin, w + 2 * margin, h + 2 * margin


PRESET_COMBO_BOUNDS = (32, 40, 272, 24)
CHANNEL_COMBO_BOUNDS = [(152, 112 + 32 * ch, 152, 24) for ch in range(4)]
PORT_COMBO_BOUNDS = (32, 280, 272, 24)
QUIT_BOUNDS = (144, 320, 56, 24)
SUBMIT_BOUNDS = (200, 320, 102, 24)
SUBMIT_TEXT_AREA = (210, 324, 82, 16)
# The widgets in the order Tab visits them.
FOCUS_ORDER = [PRESET_COMBO_BOUNDS, *CHANNEL_COMBO_BOUNDS, PORT_COMBO_BOUNDS, QUIT_BOUNDS, SUBMIT_BOUNDS]
ITEM_HEIGHT = 24  # a drop-down's item is as tall as its box


def with_mode(message, mode):
    return message.replace(" 00 F7", f" 0{mode} F7")


# Each drop-down a keyboard user opens under a resting pointer, with two ports offered: its bounds,
# and what SUBMIT sends (the messages, the port they go to) once its second item is picked.
TWO_PORTS = ["ORVEN4 MIDI 1", "USB MIDI"]
RESTING_POINTER_CASES = {
    "Preset": (PRESET_COMBO_BOUNDS, ([with_mode(m, 1) for m in MESSAGES], TWO_PORTS[0])),
    "CH1": (CHANNEL_COMBO_BOUNDS[0], ([with_mode(MESSAGES[0], 1), *MESSAGES[1:]], TWO_PORTS[0])),
    "the port": (PORT_COMBO_BOUNDS, (MESSAGES, TWO_PORTS[1])),
}


class KeyboardUse:
    """Mixin for a unittest.TestCase whose start(ports=...) starts the program (on Linux or under
    Wine): used by the keyboard alone from a fresh start, as a user who cannot or will not use a
    mouse does, and the focus mark that shows where the keys go."""

    @staticmethod
    def marked_alone(app, bounds):
        """The view when the focus mark stands around one widget and nowhere else, or None."""
        ring = around(bounds)
        view = app.view()
        return view if focus_mark_pixels(view, ring) > 200 and focus_mark_pixels(view) == focus_mark_pixels(view, ring) else None

    @staticmethod
    def wait_for_mark(app, bounds):
        """Waits, as a user looks, until the focus mark stands around one widget and nowhere else."""
        try:
            return poll(f"the focus mark around {bounds}", lambda: KeyboardUse.marked_alone(app, bounds))
        except AssertionError:
            shot = os.path.join(tempfile.gettempdir(), f"chanmode-no-mark-{app.process.pid}.png")
            app.desktop.save_screenshot(shot)
            raise AssertionError(f"no focus mark around {bounds} alone; the screen then: {shot}")

    @staticmethod
    def press_again_until(what, press, done, attempts=3):
        """Presses a key, and again while done() is still false 2 s later: under Wine a key sent to a
        window that has only just appeared is now and then lost, and a user who sees nothing happen
        presses it again. Returns done()'s value; fails when no press had an effect."""
        for attempt in range(attempts):
            press()
            try:
                return poll(what, done, timeout=2.0 if attempt < attempts - 1 else 10.0)
            except AssertionError:
                if attempt == attempts - 1:
                    raise

    def tab_to(self, app, bounds):
        """The first Tab, pressed again if it went nowhere: until then there is no mark to look at."""
        self.press_again_until(f"the focus mark around {bounds}", lambda: app.desktop.key("Tab"),
                               lambda: self.marked_alone(app, bounds))

    def open_drop_down_and_pick(self, app, bounds, open_key, keys):
        """Opens the focused drop-down at bounds with a key, waits until it is up, picks with keys,
        and waits until the list has gone and the focus is back on the box. Like a user, it looks
        before the next key: one sent before the list is up would reach the box, one sent before
        the focus is back could be lost."""
        popup = self.open_drop_down_by_key(app, open_key)
        *moves, last = keys
        for key in moves:
            # Each move shows as a new highlight before the next key.
            shown = self.settled_image(app, popup).data
            app.desktop.key(key)
            poll("the highlight to move", lambda: self.settled_image(app, popup).data != shown)
        app.desktop.key(last)
        poll("the drop-down to close", lambda: popup not in app.desktop.windows(pid=app.process.pid))
        self.wait_for_mark(app, bounds)

    @staticmethod
    def open_drop_down_by_key(app, open_key, pointer_at=None):
        """Opens the focused drop-down with a key, the pointer left at pointer_at (screen
        coordinates) if given; returns its window once a user has read it."""
        if pointer_at:
            app.desktop.input("mousemove", *map(str, pointer_at))
        before = set(app.desktop.windows(pid=app.process.pid))
        app.desktop.key(open_key)
        # A user reads the list first; Wine can lose a key sent to a list that has only just appeared.
        return a_list_that_stays(app.desktop, app.process.pid, before, look=0.5)

    @staticmethod
    def settled_image(app, window):
        x, y, w, h = app.desktop.geometry(window)
        shots = [None]

        def settled():
            shots.append(app.desktop.screenshot().crop(x, y, w, h))
            return shots[-1] if shots[-1].data == getattr(shots[-2], "data", None) else None
        return poll("the drop-down to stop changing", settled, interval=0.03)

    @staticmethod
    def highlighted_item(app, popup, count=None):
        """Which item of an open drop-down is highlighted (drawn darker than the rest), or None; count:
        how many items it has, for a list long enough that they are not quite ITEM_HEIGHT each."""
        image = KeyboardUse.settled_image(app, popup)
        count = count or image.height // ITEM_HEIGHT
        # Right of the text, where an item shows only its background.
        shades = [sum(image.pixel(image.width - 12, image.height * (2 * i + 1) // (2 * count))) for i in range(count)]
        darkest = min(range(len(shades)), key=shades.__getitem__)
        return darkest if max(shades) - shades[darkest] > 30 else None

    def submit_by_keys(self, app, bounds):
        """From the focused widget at bounds, Tab to SUBMIT and press it; dismisses the box and waits
        for the focus to be back on SUBMIT."""
        app.desktop.key(*["Tab"] * (len(FOCUS_ORDER) - 1 - FOCUS_ORDER.index(bounds)), "Return")
        app.dismiss_box(app.wait_for_box("Succeed"))
        self.wait_for_mark(app, SUBMIT_BOUNDS)

    # The drop-downs that the resting-pointer test opens (RESTING_POINTER_CASES).
    RESTING_POINTER_BOXES = ("Preset", "CH1", "the port")

    def test_a_list_opened_by_keys_keeps_the_shown_item_under_a_resting_pointer(self):
        for what in self.RESTING_POINTER_BOXES:
            bounds, (picked_messages, picked_port) = RESTING_POINTER_CASES[what]
            with self.subTest(what):
                app = self.start(ports=TWO_PORTS)
                app.wait_until_settled()
                x, y, _, _ = app.client()
                bx, by, bw, bh = bounds
                # The pointer rests where the list's second item will drop, below the box.
                rest = (x + bx + bw // 2, y + by + bh + ITEM_HEIGHT + ITEM_HEIGHT // 2)

                # To the box by keys: from CH1, the first Tab's stop.
                self.tab_to(app, CHANNEL_COMBO_BOUNDS[0])
                steps = FOCUS_ORDER.index(bounds) - 1
                if steps:
                    app.desktop.key(*["Tab" if steps > 0 else "shift+Tab"] * abs(steps))
                self.wait_for_mark(app, bounds)
                popup = self.open_drop_down_by_key(app, "alt+Down", pointer_at=rest)
                self.assertEqual(self.highlighted_item(app, popup), 0, "the shown item, not the one under the pointer")
                app.desktop.key("Return")
                poll("the drop-down to close", lambda: popup not in app.desktop.windows(pid=app.process.pid))
                self.wait_for_mark(app, bounds)
                self.submit_by_keys(app, bounds)
                self.assertEqual((app.sent_messages(), set(app.destinations())), (MESSAGES, {TWO_PORTS[0]}), "Return kept the value")

                # Opened again the same way, the pointer takes over once it moves; a click picks.
                app.desktop.key(*["shift+Tab"] * (len(FOCUS_ORDER) - 1 - FOCUS_ORDER.index(bounds)))
                self.wait_for_mark(app, bounds)
                popup = self.open_drop_down_by_key(app, "Return", pointer_at=rest)
                self.assertEqual(self.highlighted_item(app, popup), 0)
                app.desktop.input("mousemove", str(rest[0] + 6), str(rest[1] + 3))
                poll("the item under the moved pointer highlighted", lambda: self.highlighted_item(app, popup) == 1)
                app.desktop.input("mousedown", "1", "sleep", f"{PRESS_SECONDS * SLOWDOWN:.3f}", "mouseup", "1")
                poll("the drop-down to close", lambda: popup not in app.desktop.windows(pid=app.process.pid))
                self.wait_for_mark(app, bounds)
                self.submit_by_keys(app, bounds)
                self.assertEqual((app.sent_messages()[4:], set(app.destinations()[4:])), (picked_messages, {picked_port}))
                app.quit()
                quiet_exit(self, app)

    def test_a_whole_session_by_keys_alone_sends_the_four_messages(self):
        # (how a drop-down is opened, how a button is pressed)
        ways = {"Return opens, space presses": ("Return", "space"),
                "Alt+Down opens, Return presses": ("alt+Down", "Return")}
        for what, (open_key, press_key) in ways.items():
            with self.subTest(what):
                app = self.start(ports=["ORVEN4 MIDI 1"])
                app.wait_until_settled()
                # No click anywhere: PRESET has the focus from the start. CH1's list is opened and
                # closed unchanged, then CH2 set to CD/LINE.
                self.tab_to(app, CHANNEL_COMBO_BOUNDS[0])
                self.open_drop_down_and_pick(app, CHANNEL_COMBO_BOUNDS[0], open_key, ["Down", "Escape"])
                app.desktop.key("Tab")
                self.open_drop_down_and_pick(app, CHANNEL_COMBO_BOUNDS[1], open_key, ["Down", "Return"])
                # CH3, CH4, the port, QUIT, SUBMIT.
                app.desktop.key(*["Tab"] * 5, press_key)
                app.dismiss_box(app.wait_for_box("Succeed"))
                self.assertEqual(app.sent_messages(),
                                 [f"F0 42 40 79 7F 5A 0{ch} 0{int(ch == 1)} F7" for ch in range(4)])

                # The box gives the focus back to SUBMIT; QUIT is just before it. A key sent before
                # the focus is back would go astray, so the user looks first.
                self.wait_for_mark(app, SUBMIT_BOUNDS)
                app.desktop.key("shift+Tab")
                self.wait_for_mark(app, QUIT_BOUNDS)
                app.desktop.key(press_key)
                quiet_exit(self, app)

    # In the open port list, each key and the item it highlights, which Return picks: the first case
    # from the mixer's port in the middle, each later one from where the one before left the list.
    # The list shows all its items, one page: the page keys go to its ends, and stay there where
    # Up and Down would wrap round.
    FIVE_PORTS = ["USB MIDI", "Synth A", "ORVEN4 MIDI 1", "Synth B", "Keys C"]
    LIST_KEY_CASES = [
        (("End",), 4),
        (("Home",), 0),
        (("Page_Down",), 4),
        (("Page_Down", "Page_Down"), 4),
        (("Page_Up",), 0),
        (("Page_Up", "Page_Up"), 0),
    ]

    def test_home_end_and_the_page_keys_move_to_the_ends_of_an_open_list(self):
        app = self.start(ports=self.FIVE_PORTS)
        app.wait_until_settled()
        self.tab_to(app, CHANNEL_COMBO_BOUNDS[0])
        app.desktop.key(*["Tab"] * (FOCUS_ORDER.index(PORT_COMBO_BOUNDS) - 1))
        self.wait_for_mark(app, PORT_COMBO_BOUNDS)
        for keys, item in self.LIST_KEY_CASES:
            with self.subTest(keys=keys):
                popup = self.open_drop_down_by_key(app, "alt+Down")
                app.desktop.key(*keys)
                poll(f"item {item} highlighted", lambda: self.highlighted_item(app, popup, len(self.FIVE_PORTS)) == item)
                app.desktop.key("Return")
                poll("the drop-down to close", lambda: popup not in app.desktop.windows(pid=app.process.pid))
                self.wait_for_mark(app, PORT_COMBO_BOUNDS)
                sent = len(app.sent_messages())
                self.submit_by_keys(app, PORT_COMBO_BOUNDS)
                self.assertEqual((app.sent_messages()[sent:], set(app.destinations()[sent:])), (MESSAGES, {self.FIVE_PORTS[item]}))
                app.desktop.key(*["shift+Tab"] * (len(FOCUS_ORDER) - 1 - FOCUS_ORDER.index(PORT_COMBO_BOUNDS)))
                self.wait_for_mark(app, PORT_COMBO_BOUNDS)
        app.quit()
        quiet_exit(self, app)

    def test_opens_unmarked_and_shows_the_focus_mark_after_tab_not_after_a_click(self):
        app = self.start(ports=["ORVEN4 MIDI 1"])
        app.wait_until_settled()
        view = app.view()
        self.assertEqual(focus_mark_pixels(view), 0, "no mark at start")
        self.assertGreater(view.crop(*SUBMIT_TEXT_AREA).count(lambda p: max(p) < 0x50), 15, "SUBMIT's text is dark")
        self.assertEqual(view.crop(*SUBMIT_TEXT_AREA).count(lambda p: min(p) > 0xE0), 0, "and not white")

        self.tab_to(app, CHANNEL_COMBO_BOUNDS[0])

        # A click moves the focus to CH3 and hides the mark; the next Tab shows it again, on CH4.
        app.choose(CHANNEL_COMBOS[2], 1)
        self.assertEqual(focus_mark_pixels(app.view()), 0, "no mark after a click")
        app.desktop.key("Tab")
        self.wait_for_mark(app, CHANNEL_COMBO_BOUNDS[3])

        app.quit()
        quiet_exit(self, app)
