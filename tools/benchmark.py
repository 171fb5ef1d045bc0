#!/usr/bin/env python3
"""Measures Chanmode against a bare JUCE window built from the same JUCE and flags (bench/), side by
side in one run, and prints a table with a target and verdict per row. It only reports: it exits
non-zero when a program does not work (no window, no box, not four messages), never for a slow figure.

    tools/benchmark.py                 five runs of each program, alternating; about 2 minutes
    tools/benchmark.py --quick         one run of each and a short idle window: CI's smoke run
    tools/benchmark.py --build-time    also times a clean build in build/bench-clean (all cores, then 2)
    tools/benchmark.py --windows       also both Windows exes under Wine (build/windows-i686; the bare
                                       window: cmake --build build/windows-i686 --target BareWindow)
    tools/benchmark.py --idle-only     only the idle table: wake-ups and CPU of each program left idle,
                                       with the pointer resting over it and (Chanmode) with its box up;
                                       --idle-only wine: the Windows exes' under Wine, both: both
    --unpatched DIR                    also, in the idle table, the programs built from main before the
                                       idle patches (DIR/Chanmode, DIR/BareWindow and, with --windows,
                                       DIR/Chanmode.exe, DIR/BareWindow.exe)

Both programs run on a private Xvfb + openbox desktop with the sequencer stand-in preloaded, offering
one port, "ORVEN4 MIDI 1". The screen is read with our own small X client (libX11 and libXtst through
ctypes): a region grab every 2 ms, and the root window's MapNotify events, so that no figure waits on a
tool's own polling interval.
"""

import argparse
import contextlib
import ctypes
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ left in tests/gui by a run of this script
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
from desktop import CHANNEL_COMBOS, ITEM_HEIGHT, SUBMIT, Desktop, launched, poll  # noqa: E402
from font_setups import font_setups  # noqa: E402

PORT = "ORVEN4 MIDI 1"
START_RATIO_TARGET = 1.05
RSS_RATIO_TARGET = 1.05
PAUSES_MS = 400
SUBMIT_TARGET_MS = 420
GAP_RANGE_MS = (100, 110)
# Chanmode draws with its own face: started with a desktop's 1,900 more fonts, or none, it must start
# as quickly as with this machine's fonts and take as little memory.
FONT_START_TARGET = 1.30
FONT_RSS_TARGET = 1.20
MORE_FONTS_TARGET = 1.10
GRAB_INTERVAL = 0.002
SETTLE = 0.5  # a window is drawn when its area has not changed for this long


# ---------------------------------------------------------------------------------------------- X

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", XMapEvent), ("pad", ctypes.c_long * 24)]


MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class Screen:
    """One connection to the X server: grabs of a screen area, the root's MapNotify events, and
    clicks and keys through XTEST, each stamped with CLOCK_MONOTONIC like the stand-in's log."""

    def __init__(self, display_name):
        self.x = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XGetSubImage.restype = ctypes.POINTER(XImage)
        self.x.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.POINTER(XImage), ctypes.c_int, ctypes.c_int]
        self.x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

        # A window that goes away between an event and our question about it is no reason to die,
        # which Xlib's default handler would make it.
        self._ignore_errors = ERROR_HANDLER(lambda display, error: 0)
        self.x.XSetErrorHandler(self._ignore_errors)
        self.display = self.x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display_name}")
        self.root = self.x.XDefaultRootWindow(self.display)
        self.x.XSelectInput(self.display, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XSync(self.display, 0)
        self.images = {}

    def grab(self, area):
        """The pixels of a screen area (x, y, w, h), as bytes."""
        x, y, w, h = area
        image = self.images.get((w, h))
        if image is None:
            image = self.x.XGetImage(self.display, self.root, x, y, w, h, ALL_PLANES, Z_PIXMAP)
            self.images[(w, h)] = image
        else:
            self.x.XGetSubImage(self.display, self.root, x, y, w, h, ALL_PLANES, Z_PIXMAP, image, 0, 0)
        return ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)

    def maps(self):
        """(monotonic ns, window) for each MapNotify on the root since the last call."""
        found = []
        event = XEvent()
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, ctypes.byref(event))
            if event.type == MAP_NOTIFY:
                found.append((time.monotonic_ns(), event.xmap.window))
        return found

    def geometry(self, window):
        """(x, y, w, h) of a child of the root, border included, or None once it is gone."""
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        ok = self.x.XGetGeometry(self.display, window, *(ctypes.byref(v) for v in (root, x, y, w, h, border, depth)))
        if not ok:
            return None
        return x.value, y.value, w.value + 2 * border.value, h.value + 2 * border.value

    def move_pointer(self, x, y):
        """Moves the pointer; returns the monotonic ns just before the X server was sent the move."""
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        moved = time.monotonic_ns()
        self.x.XSync(self.display, 0)
        return moved

    def click(self):
        """Presses and releases button 1 where the pointer is; returns the monotonic ns just before
        the X server was sent the press."""
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        clicked = time.monotonic_ns()
        self.x.XFlush(self.display)
        return clicked

    def press_return(self):
        return self.press(0xFF0D)

    def press(self, keysym):
        """Presses and releases a key; returns the monotonic ns just before the X server was sent it."""
        code = self.x.XKeysymToKeycode(self.display, keysym)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        pressed = time.monotonic_ns()
        self.x.XSync(self.display, 0)
        return pressed


class Recording:
    """Grabs of one area every few ms, keeping each change with its time, until the area has been
    still for SETTLE seconds after `started()` said the wanted window is there."""

    def __init__(self, screen, area):
        self.screen, self.area = screen, area
        self.changes = []  # (monotonic ns, pixels)
        self.maps = []

    def run(self, started, timeout):
        deadline = time.monotonic() + timeout
        last_change = time.monotonic()
        while time.monotonic() < deadline:
            self.maps += self.screen.maps()
            pixels = self.screen.grab(self.area)
            now = time.monotonic_ns()
            if not self.changes or pixels != self.changes[-1][1]:
                self.changes.append((now, pixels))
                last_change = time.monotonic()
            elif started(self) and time.monotonic() - last_change > SETTLE:
                return self
            time.sleep(GRAB_INTERVAL)
        raise AssertionError(f"the area {self.area} did not settle in {timeout} s")

    def final(self):
        return self.changes[-1][1]

    def first_final(self):
        """When the area first showed what it finally shows."""
        final = self.final()
        return next(t for t, pixels in self.changes if pixels == final)


# ------------------------------------------------------------------------------------- programs

class Program:
    """One of the two programs as the benchmark starts it: same desktop, same preload, same port."""

    def __init__(self, label, binary, desktop, standin, workdir, extra_env=None, idle=True, launcher=()):
        self.label, self.binary, self.desktop, self.idle, self.launcher = label, binary, desktop, idle, list(launcher)
        ports = os.path.join(workdir, "ports")
        with open(ports, "w") as f:
            f.write(PORT + "\n")
        self.log = os.path.join(workdir, label.replace(" ", "-") + ".log")
        self.env = dict(desktop.env, LD_PRELOAD=standin, SEQ_STANDIN_PORTS=ports, SEQ_STANDIN_LOG=self.log, **(extra_env or {}))
        self.process = None

    def start(self):
        """Starts the program; returns the monotonic ns just before the exec. A launcher does its own
        work first (a private mount namespace costs 5-10 ms here), then waits for a line on its
        stdin before it execs the program."""
        gated = bool(self.launcher)
        argv, env = [self.binary], self.env
        if gated:
            argv, env = launched([*self.launcher, "sh", "-c", 'read -r _ && exec "$@"', "sh"], argv, env)
        started = time.monotonic_ns()
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE if gated else None,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.desktop.processes.append(self.process)
        if gated:
            time.sleep(0.3)
            started = time.monotonic_ns()
            self.process.stdin.write(b"\n")
            self.process.stdin.close()
        return started

    def stop(self):
        self.process.kill()
        self.process.wait()

    def status(self, key):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        raise KeyError(key)

    def wakeups(self):
        """Voluntary context switches of all the process's threads so far: each one is a thread that
        went to sleep and was woken again (being preempted does not count)."""
        total = 0
        for task in os.listdir(f"/proc/{self.process.pid}/task"):
            with open(f"/proc/{self.process.pid}/task/{task}/status") as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches"))
        return total

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def log_records(self):
        """(ns, what, rest) of the stand-in's log lines."""
        records = []
        if os.path.exists(self.log):
            with open(self.log, encoding="utf-8", errors="replace") as f:
                for line in f:
                    ns, _pid, what, *rest = line.rstrip("\n").split(" ", 3)
                    records.append((int(ns), what, rest[0] if rest else ""))
        return records


def client_area(desktop, pid):
    """The client area of the program's framed top-level window, found the slow, sure way."""
    def framed():
        for window in desktop.windows(pid=pid):
            extents = desktop.property(window, "_NET_FRAME_EXTENTS")
            if "=" in extents and int(extents.split("=")[1].split(",")[2]) > 0:
                return desktop.geometry(window)
        return None
    return poll("a framed window", framed, timeout=20)


def find_area(program, screen):
    """Starts the program once to learn where its window lands (both centre a 320 x 360 client
    area); this run also warms the page cache for the timed ones."""
    program.start()
    area = client_area(program.desktop, program.process.pid)
    shown = Recording(screen, area).run(lambda r: True, timeout=20).final()
    program.stop()
    wait_gone(screen, area, shown)
    return area


def time_start(program, screen, area, attempts=2):
    """One timed start: exec -> frame mapped, exec -> first showing its final pixels. A start whose
    window the grabs never see settle in its place (seen once on a loaded 2-core machine) is made
    again, and said so on stderr, so that only a program that never shows fails the run."""
    for attempt in range(attempts):
        background = screen.grab(area)
        started = program.start()
        try:
            recording = Recording(screen, area).run(lambda r: r.final() != background and r.maps, timeout=20)
            break
        except AssertionError as error:
            program.stop()
            if attempt == attempts - 1:
                raise
            print(f"benchmark: {program.label}: {error}; starting it again", file=sys.stderr)
            time.sleep(0.5)
    painted = recording.first_final()
    mapped = max((t for t, _ in recording.maps if t <= painted), default=recording.maps[0][0])
    return {"mapped": (mapped - started) / 1e6, "painted": (painted - started) / 1e6,
            "first_map": (recording.maps[0][0] - started) / 1e6, "maps": len(recording.maps)}


def idle_usage(program, seconds):
    """CPU time and wake-ups per second of wall time of the settled window, left alone."""
    cpu, wakeups, t0 = program.cpu_seconds(), program.wakeups(), time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - t0
    return (program.cpu_seconds() - cpu) / elapsed, (program.wakeups() - wakeups) / elapsed


def wait_gone(screen, area, program_pixels):
    poll("the window to go", lambda: screen.grab(area) != program_pixels, timeout=10)
    time.sleep(0.2)


def bench_programs(programs, screen, runs, idle_seconds):
    """Alternates the programs run by run; returns each one's samples."""
    areas = {p.label: find_area(p, screen) for p in programs}
    samples = {p.label: {"mapped": [], "painted": [], "first_map": [], "maps": [], "hwm": [], "rss": [], "idle": [],
                         "wakeups": [], "threads": []} for p in programs}
    finals = {}
    for _ in range(runs):
        for program in programs:
            area = areas[program.label]
            times = time_start(program, screen, area)
            shown = finals[program.label] = screen.grab(area)
            s = samples[program.label]
            for key, value in times.items():
                s[key].append(value)
            if program.idle:
                cpu, wakeups = idle_usage(program, idle_seconds)
                s["idle"].append(cpu)
                s["wakeups"].append(wakeups)
            s["hwm"].append(program.status("VmHWM") / 1024)
            s["rss"].append(program.status("VmRSS") / 1024)
            s["threads"].append(program.status("Threads"))
            program.stop()
            wait_gone(screen, area, shown)
    return samples, areas, finals


def bench_submission(program, screen, area, runs):
    """SUBMIT clicked through XTEST -> the success box's frame mapped and drawn; the stand-in's send
    times give the pauses."""
    program.start()
    client_area(program.desktop, program.process.pid)
    Recording(screen, area).run(lambda r: True, timeout=20)
    results = []
    for _ in range(runs):
        screen.maps()
        screen.move_pointer(area[0] + SUBMIT[0], area[1] + SUBMIT[1])
        time.sleep(0.3)  # the button has seen the pointer arrive, as a user's hover would
        clicked = screen.click()
        box = poll("the success box", lambda: next((m for m in screen.maps() if (screen.geometry(m[1]) or (0, 0, 0, 0))[2] > 100), None),
                   timeout=10, interval=0.001)
        box_area = screen.geometry(box[1])
        drawn = Recording(screen, box_area).run(lambda r: True, timeout=10)
        title = program.desktop.windows(name="^Succeed$", pid=program.process.pid)
        if not title:
            raise AssertionError("the box that appeared is not the success box")
        records = [(t, what) for t, what, _ in program.log_records() if t > clicked]
        sends = [t for t, what in records if what == "send"]
        if len(sends) != 4:
            raise AssertionError(f"{len(sends)} messages reached the port, not 4")
        closed = next(t for t, what in records if what == "delete-port")
        results.append({"box": (box[0] - clicked) / 1e6, "drawn": (drawn.first_final() - clicked) / 1e6,
                        "first_send": (sends[0] - clicked) / 1e6,
                        "gaps": [(b - a) / 1e6 for a, b in zip(sends, sends[1:])],
                        "after_last": (box[0] - sends[-1]) / 1e6, "closed": (closed - sends[-1]) / 1e6,
                        "box_pixels": (box_area, drawn.final())})
        program.desktop.run("xdotool", "windowactivate", "--sync", str(title[0]), check=False)
        screen.press_return()
        poll("the box to close", lambda: not program.desktop.windows(name="^Succeed$", pid=program.process.pid), timeout=10)
        time.sleep(0.2)
    program.stop()
    return results


# ------------------------------------------------------------------------------ Windows, under Wine

WINE_START_RATIO_TARGET = 1.15


class WineProgram(Program):
    """One of the two Windows exes, started under Wine in a prefix whose server is already running;
    the capture driver offers the same one port."""

    def __init__(self, label, exe, desktop, prefix, workdir):
        ports = os.path.join(workdir, "wine-ports")
        with open(ports, "w") as f:
            f.write(PORT + "\n")
        self.label, self.binary, self.desktop, self.idle = label, exe, desktop, False
        self.log = os.path.join(workdir, label.replace(" ", "-") + "-wine.log")
        self.env = dict(prefix.env, MIDICAPTURE_PORTS=ports, MIDICAPTURE_LOG=self.log)
        self.process = None

    def start(self):
        started = time.monotonic_ns()
        self.process = subprocess.Popen(["wine", self.binary], env=self.env, cwd=os.path.dirname(self.binary),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.desktop.processes.append(self.process)
        return started


@contextlib.contextmanager
def wine_session(build_dir):
    """One fresh 32-bit prefix on a desktop of its own, its MIDI to the build's capture driver, the
    pointer in a corner: (desktop, prefix, screen, workdir)."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
    os.environ.setdefault("WINE_MIDI_DRIVER", os.path.join(build_dir, "winecapture.drv"))
    from wine_desktop import WinePrefix

    with Desktop() as desktop, tempfile.TemporaryDirectory(prefix="chanmode-bench-wine-") as workdir:
        prefix = WinePrefix(desktop)
        try:
            screen = Screen(desktop.env["DISPLAY"])
            screen.move_pointer(0, 0)
            yield desktop, prefix, screen, workdir
        finally:
            prefix.close()


def bench_windows(build_dir, runs):
    """Launch -> lasting window mapped, and the windows mapped per start, for both exes under Wine 8
    in one fresh 32-bit prefix on a desktop of their own, alternating run by run."""
    chanmode = os.path.join(build_dir, "Chanmode.exe")
    bare = os.path.join(build_dir, "bench", "BareWindow.exe")
    for path in (chanmode, bare):
        if not os.path.exists(path):
            sys.exit(f"benchmark: {path} is missing; run tools/build-windows.sh, then "
                     f"cmake --build {build_dir} --target BareWindow")
    with wine_session(build_dir) as (desktop, prefix, screen, workdir):
        programs = [WineProgram("Chanmode", chanmode, desktop, prefix, workdir),
                    WineProgram("bare window", bare, desktop, prefix, workdir)]
        samples, _areas, _finals = bench_programs(programs, screen, runs, 0)
    sizes = {"Chanmode": stripped_size(chanmode, "i686-w64-mingw32-strip"),
             "bare window": stripped_size(bare, "i686-w64-mingw32-strip")}
    return samples, sizes


def windows_report(samples, sizes, runs):
    med = lambda label, key: statistics.median(samples[label][key])
    c, b = "Chanmode", "bare window"
    ratio = med(c, "mapped") / med(b, "mapped")
    span = lambda label: f"{min(samples[label]['mapped']):.0f}-{max(samples[label]['mapped']):.0f}"
    rows = [("figure", "Chanmode.exe", "bare window", "ratio", "target", "verdict"),
            ("launch -> lasting window mapped", f"{med(c, 'mapped'):.0f} ms ({span(c)})",
             f"{med(b, 'mapped'):.0f} ms ({span(b)})", f"{ratio:.2f}x", f"<= {WINE_START_RATIO_TARGET:.2f}x",
             verdict(ratio <= WINE_START_RATIO_TARGET)),
            ("top-level windows mapped per start", f"{max(samples[c]['maps'])}", f"{max(samples[b]['maps'])}", "-",
             "1", verdict(max(samples[c]["maps"]) == 1)),
            ("stripped exe", f"{sizes[c]:,} bytes", f"{sizes[b]:,} bytes", f"{sizes[c] / sizes[b]:.2f}x",
             "<= 4,000,000 bytes", verdict(sizes[c] <= 4_000_000))]
    print(f"\nWindows exes under Wine 8 (32-bit prefix, server running): {runs} starts of each, alternating; "
          "medians, with (min-max)\n")
    print(table(rows))


# --------------------------------------------------------------------------------- idle table

IDLE_SETTLE = 6.0  # after a start or a change: the focus checks run for about 4.5 s after one
LINUX_IDLE_GOAL = 1.0  # wake-ups a second; under Wine: the minimal Win32 program's + 1


class Yardstick(Program):
    """A program that is not JUCE's (xmessage), on the same desktop."""

    def __init__(self, label, argv, desktop):
        self.label, self.argv, self.desktop, self.idle = label, argv, desktop, True
        self.process = None

    def start(self):
        self.process = subprocess.Popen(self.argv, env=self.desktop.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.desktop.processes.append(self.process)


def server_of(prefix):
    """The wineserver of a prefix: its wake-ups are the exe's too, counted apart."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open(f"/proc/{pid}/environ", errors="replace") as f:
                if "WINEPREFIX=" + prefix.env["WINEPREFIX"] + "\0" in f.read():
                    return Pid(int(pid))
        except OSError:
            continue
    raise AssertionError("no wineserver for the prefix")


class Pid(Program):
    """A process the benchmark did not start (the wineserver), counted like one it did."""

    def __init__(self, pid):
        self.process = type("P", (), {"pid": pid})()


# Chanmode's own states: CH1's list open with the pointer away and resting on its first item, and
# the "Succeed" box up with the pointer away.
CHANMODE_IDLE_STATES = ("list open", "list, pointer on item", "box")
ESCAPE = 0xFF1B


def idle_states(program, screen, window_of, seconds, chanmode=False):
    """{state: (wake-ups a second, CPU share)} of a started program: left alone, with the pointer
    resting over its window, and (chanmode) CHANMODE_IDLE_STATES. window_of() gives the client area
    once the window is there; server: another process counted beside."""
    area = poll(f"the window of {program.label}", window_of, timeout=30)
    server = getattr(program, "server", None)

    def measure():
        time.sleep(IDLE_SETTLE)
        if server is None:
            return idle_usage(program, seconds)[::-1]
        before = (program.wakeups(), server.wakeups(), program.cpu_seconds(), time.monotonic())
        time.sleep(seconds)
        elapsed = time.monotonic() - before[3]
        return ((program.wakeups() - before[0]) / elapsed, (program.cpu_seconds() - before[2]) / elapsed,
                (server.wakeups() - before[1]) / elapsed)

    def windows():
        return set(program.desktop.windows(pid=program.process.pid))

    results = {}
    for state in ("idle", "pointer over") + (CHANMODE_IDLE_STATES if chanmode else ()):
        # Moved as tests/wine/test_wine_idle.py moves it (xdotool).
        if state == "pointer over":
            program.desktop.run("xdotool", "mousemove", str(area[0] + area[2] // 2), str(area[1] + area[3] // 2))
        elif state == "list, pointer on item":
            lx, ly, lw, _ = program.desktop.geometry(popup)
            program.desktop.run("xdotool", "mousemove", str(lx + lw // 2), str(ly + ITEM_HEIGHT // 2))
        else:
            program.desktop.run("xdotool", "mousemove", "0", "0")
        if state == "list open":
            before = windows()
            screen.move_pointer(area[0] + CHANNEL_COMBOS[0][0], area[1] + CHANNEL_COMBOS[0][1])
            time.sleep(0.3)
            screen.click()
            popup = poll("CH1's list", lambda: next(iter(windows() - before), None), timeout=15)
            screen.move_pointer(0, 0)
        if state == "box":
            screen.move_pointer(area[0] + SUBMIT[0], area[1] + SUBMIT[1])
            time.sleep(0.3)
            screen.click()
            poll("the success box", lambda: program.desktop.windows(name="^Succeed$", pid=program.process.pid), timeout=15)
            screen.move_pointer(0, 0)
        results[state] = measure()
        if state == "list, pointer on item":
            screen.press(ESCAPE)
            poll("the list to close", lambda: popup not in windows(), timeout=10)
        if state == "box":
            title = program.desktop.windows(name="^Succeed$", pid=program.process.pid)
            program.desktop.run("xdotool", "windowactivate", "--sync", str(title[0]), check=False)
            screen.press_return()
            poll("the box to close", lambda: not program.desktop.windows(name="^Succeed$", pid=program.process.pid), timeout=10)
    return results


def linux_client(program):
    return lambda: client_area_once(program.desktop, program.process.pid)


def client_area_once(desktop, pid=None, name=None):
    for window in desktop.windows(pid=pid, name=name):
        extents = desktop.property(window, "_NET_FRAME_EXTENTS")
        if "=" in extents and int(extents.split("=")[1].split(",")[2]) > 0:
            return desktop.geometry(window)
    return None


def bench_idle(programs, screen, runs, seconds):
    """Each program started afresh per run and measured in each state; medians over the runs."""
    samples = {}
    for _ in range(runs):
        for program, window_of, chanmode in programs:
            program.start()
            try:
                for state, figures in idle_states(program, screen, window_of(program), seconds, chanmode).items():
                    samples.setdefault((program.label, state), []).append(figures)
            finally:
                program.stop()
            time.sleep(0.5)
    return {key: [statistics.median(f[i] for f in values) for i in range(len(values[0]))]
            for key, values in samples.items()}


def idle_rows(figures, goal_of):
    """One row per program and state; a column for the wineserver when it was counted."""
    server = any(len(values) > 2 for values in figures.values())
    rows = [("program", "state", "wake-ups/s") + (("wineserver/s",) if server else ()) + ("CPU", "goal", "verdict")]
    for (label, state), values in figures.items():
        goal = goal_of(label, state)
        rows.append((label, state, f"{values[0]:.1f}") + ((f"{values[2]:.1f}",) if server else ())
                    + (f"{values[1] * 100:.2f} %", "-" if goal is None else f"<= {goal:.1f}",
                       "info" if goal is None else verdict(values[0] <= goal)))
    return rows


def linux_idle(args, desktop, screen, chanmode, bare, standin, workdir):
    programs = []
    for label, binary in (("Chanmode", chanmode), ("bare window", bare)):
        programs.append((Program(label, binary, desktop, standin, workdir), linux_client, label == "Chanmode"))
    if args.unpatched:
        for label, name in (("Chanmode, unpatched", "Chanmode"), ("bare window, unpatched", "BareWindow")):
            binary = os.path.join(args.unpatched, name)
            programs.append((Program(label, binary, desktop, standin, workdir), linux_client, name == "Chanmode"))
    if shutil.which("xmessage"):
        xmessage = Yardstick("xmessage", ["xmessage", "-center", "Chanmode idle yardstick"], desktop)
        programs.append((xmessage, lambda p: lambda: client_area_once(desktop, name="^xmessage$"), False))
    figures = bench_idle(programs, screen, args.idle_runs, args.idle)
    goal = lambda label, state: None if "unpatched" in label or label == "xmessage" or args.quick else LINUX_IDLE_GOAL
    return (f"\nIdle, Linux (Xvfb + openbox): voluntary context switches of all the program's threads a second, "
            f"and CPU, over {args.idle:g} s after {IDLE_SETTLE:g} s settling; medians of {args.idle_runs} starts"
            + (" (--quick: too short for the focus checks to end; no verdicts)" if args.quick else "") + "\n\n"
            + table(idle_rows(figures, goal)))


class WineIdleProgram(WineProgram):
    def __init__(self, label, exe, desktop, prefix, workdir, args=()):
        super().__init__(label, exe, desktop, prefix, workdir)
        self.args, self.server = list(args), None

    def start(self):
        self.process = subprocess.Popen(["wine", self.binary, *self.args], env=self.env, cwd=os.path.dirname(self.binary),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.desktop.processes.append(self.process)


def wine_idle(args, build_dir):
    exes = [("Chanmode.exe", os.path.join(build_dir, "Chanmode.exe"), ()),
            ("bare window exe", os.path.join(build_dir, "bench", "BareWindow.exe"), ()),
            ("minimal Win32", os.path.join(build_dir, "bench", "MinimalWin32.exe"), ()),
            ("minimal Win32, WM_MOUSELEAVE", os.path.join(build_dir, "bench", "MinimalWin32.exe"), ("track-leave",))]
    if args.unpatched:
        exes += [("Chanmode.exe, unpatched", os.path.join(args.unpatched, "Chanmode.exe"), ()),
                 ("bare window exe, unpatched", os.path.join(args.unpatched, "BareWindow.exe"), ())]
    for _label, path, _ in exes:
        if not os.path.exists(path):
            sys.exit(f"benchmark: {path} is missing; cmake --build {build_dir} --target BareWindow MinimalWin32")
    with wine_session(build_dir) as (desktop, prefix, screen, workdir):
        server = server_of(prefix)
        before = server.wakeups()
        time.sleep(args.idle)
        alone = (server.wakeups() - before) / args.idle
        programs = []
        for label, path, extra in exes:
            program = WineIdleProgram(label, path, desktop, prefix, workdir, extra)
            program.server = server
            programs.append((program, lambda p: lambda: client_area_once(desktop, pid=p.process.pid),
                             label.startswith("Chanmode")))
        figures = bench_idle(programs, screen, args.idle_runs, args.idle)
    # With the pointer over it, the floor of a window that follows the pointer, as JUCE's do.
    floor = {"idle": figures[("minimal Win32", "idle")][0],
             "pointer over": figures[("minimal Win32, WM_MOUSELEAVE", "pointer over")][0]}
    floor["box"] = floor["list open"] = floor["idle"]
    floor["list, pointer on item"] = floor["pointer over"]

    def goal(label, state):
        if "unpatched" in label or label.startswith("minimal") or args.quick:
            return None
        return floor[state] + 1

    print(f"\nIdle, Windows exes under Wine 8 (32-bit prefix): the exe's threads as above, the prefix's wineserver "
          f"apart (alone: {alone:.1f}/s); goal: the minimal Win32 program's wake-ups + 1/s in the same state\n")
    print(table(idle_rows(figures, goal)))


# ------------------------------------------------------------------------------------ figures

def save_screens(directory, areas, finals, box):
    """The pixels that ended each measurement, so a person can check what was waited for."""
    os.makedirs(directory, exist_ok=True)
    shots = {"box": box}
    for label, area in areas.items():
        shots[label] = (area, finals[label])
    for label, ((_x, _y, w, h), pixels) in shots.items():
        stride = len(pixels) // h
        rgb = b"".join(bytes(pixels[r * stride + 4 * c + k] for c in range(w) for k in (2, 1, 0)) for r in range(h))
        with open(os.path.join(directory, label.replace(" ", "-").replace(",", "") + ".ppm"), "wb") as f:
            f.write(b"P6 %d %d 255\n" % (w, h) + rgb)


def stripped_size(binary, strip="strip"):
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "stripped")
        shutil.copy(binary, copy)
        subprocess.run([strip, "--strip-all", copy], check=True)
        return os.path.getsize(copy)


def clean_build_times(build_dir):
    """A fresh tree with the release flags; the program built from nothing with every core, then
    again after a clean with two cores."""
    if os.path.isdir(build_dir):
        shutil.rmtree(build_dir)
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    results = {}
    for label, prefix, jobs in (("all cores", [], os.cpu_count()), ("2 cores", ["taskset", "-c", "0,1"], 2)):
        subprocess.run(["cmake", "--build", build_dir, "--target", "clean"], check=True, stdout=subprocess.DEVNULL)
        t0 = time.monotonic()
        subprocess.run(prefix + ["cmake", "--build", build_dir, "--target", "Chanmode", "--parallel", str(jobs)],
                       check=True, stdout=subprocess.DEVNULL)
        results[label] = (time.monotonic() - t0, jobs)
    return results


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        ram_kb = int(next(line for line in f if line.startswith("MemTotal")).split()[1])
    return f"{os.cpu_count()} cores ({len(os.sched_getaffinity(0))} usable), {model}, {ram_kb / 1024 ** 2:.1f} GiB RAM, {platform.platform()}"


def verdict(ok):
    return "met" if ok else "MISSED"


def table(rows):
    widths = [max(len(str(r[i])) for r in rows) for i in range(len(rows[0]))]
    lines = []
    for n, row in enumerate(rows):
        lines.append("| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |")
        if n == 0:
            lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(lines)


def font_setup_rows(samples):
    """Chanmode started with each set of installed fonts (tests/gui/font_setups.py), against the
    bare window, and a desktop's fonts against this machine's. The program in a setup other than
    this machine's fonts is labelled "Chanmode, <setup>"."""
    med = lambda label, key: statistics.median(samples[label][key])
    spread = lambda label, key, fmt: f"{fmt.format(min(samples[label][key]))}-{fmt.format(max(samples[label][key]))}"
    setups = {"this machine's fonts": "Chanmode"}
    setups.update((label.split(", ", 1)[1], label) for label in samples if label.startswith("Chanmode, "))
    rows = []
    for key, name, unit, fmt, target in (("painted", "exec -> final texts", " ms", "{:.0f}", FONT_START_TARGET),
                                          ("hwm", "peak RSS", " MiB", "{:.1f}", FONT_RSS_TARGET)):
        for setup, label in setups.items():
            ratio = med(label, key) / med("bare window", key)
            rows.append((f"{name}, {setup}", fmt.format(med(label, key)) + unit + f" ({spread(label, key, fmt)})",
                         fmt.format(med("bare window", key)) + unit, f"{ratio:.2f}x", f"<= {target:.2f}x",
                         verdict(ratio <= target)))
    for setup, label in setups.items():
        if setup.startswith("1,900"):
            ratio = med(label, "painted") / med("Chanmode", "painted")
            rows.append(("final texts, 1,900 more fonts / machine's", f"{med(label, 'painted'):.0f} ms",
                         f"{med('Chanmode', 'painted'):.0f} ms (machine's)", f"{ratio:.2f}x",
                         f"<= {MORE_FONTS_TARGET:.2f}x", verdict(ratio <= MORE_FONTS_TARGET)))
    return rows


def report(samples, submission, sizes, builds, runs, idle_seconds):
    med = lambda label, key: statistics.median(samples[label][key])
    spread = lambda label, key, fmt="{:.0f}": f"{fmt.format(min(samples[label][key]))}-{fmt.format(max(samples[label][key]))}"
    c, b = "Chanmode", "bare window"
    rows = [("figure", "Chanmode", "bare window", "ratio", "target", "verdict")]

    def ratio_row(name, key, unit, target, fmt="{:.0f}"):
        ratio = med(c, key) / med(b, key)
        rows.append((name, fmt.format(med(c, key)) + unit + f" ({spread(c, key, fmt)})",
                     fmt.format(med(b, key)) + unit + f" ({spread(b, key, fmt)})", f"{ratio:.2f}x",
                     f"<= {target:.2f}x" if target else "-", verdict(ratio <= target) if target else "info"))

    ratio_row("exec -> final texts painted", "painted", " ms", START_RATIO_TARGET)
    ratio_row("exec -> lasting frame mapped", "mapped", " ms", None)
    ratio_row("exec -> first frame mapped", "first_map", " ms", None)
    rows.append(("top-level windows mapped per start", f"{max(samples[c]['maps'])}", f"{max(samples[b]['maps'])}", "-",
                 "1", verdict(max(samples[c]["maps"]) == 1)))
    ratio_row("peak RSS (VmHWM)", "hwm", " MiB", RSS_RATIO_TARGET, "{:.1f}")
    ratio_row("RSS when idle (VmRSS)", "rss", " MiB", None, "{:.1f}")
    rows += font_setup_rows(samples)
    idle_c, idle_b = med(c, "idle") * 100, med(b, "idle") * 100
    # /proc counts CPU time in clock ticks (10 ms): over a short window two ticks are noise.
    slack = max(0.2, 2 * 100 / (os.sysconf("SC_CLK_TCK") * idle_seconds))
    rows.append((f"idle CPU over {idle_seconds:g} s", f"{idle_c:.2f} % of a core", f"{idle_b:.2f} % of a core",
                 f"{idle_c - idle_b:+.2f} pt", f"<= bare + {slack:.1f} pt", verdict(idle_c <= idle_b + slack)))
    rows.append(("wake-ups per s when idle", f"{med(c, 'wakeups'):.0f}", f"{med(b, 'wakeups'):.0f}",
                 f"{med(c, 'wakeups') / med(b, 'wakeups'):.2f}x", "-", "info"))
    rows.append(("threads", str(int(med(c, "threads"))), str(int(med(b, "threads"))), "-", "same as bare",
                 verdict(med(c, "threads") == med(b, "threads"))))

    box = statistics.median(r["box"] for r in submission)
    drawn = statistics.median(r["drawn"] for r in submission)
    gaps = [g for r in submission for g in r["gaps"]]
    first = statistics.median(r["first_send"] for r in submission)
    last = statistics.median(r["after_last"] for r in submission)
    rows.append(("SUBMIT click -> box mapped", f"{box:.1f} ms", "-", f"{box / PAUSES_MS:.3f}x of 400 ms",
                 f"<= {SUBMIT_TARGET_MS} ms", verdict(box <= SUBMIT_TARGET_MS)))
    rows.append(("SUBMIT click -> box drawn", f"{drawn:.1f} ms", "-", f"{drawn / PAUSES_MS:.3f}x of 400 ms",
                 f"<= {SUBMIT_TARGET_MS} ms", verdict(drawn <= SUBMIT_TARGET_MS)))
    rows.append(("gaps between messages", f"{min(gaps):.1f}-{max(gaps):.1f} ms", "-", f"{len(gaps)} gaps",
                 f"each {GAP_RANGE_MS[0]}-{GAP_RANGE_MS[1]} ms",
                 verdict(all(GAP_RANGE_MS[0] <= g <= GAP_RANGE_MS[1] for g in gaps))))
    rows.append(("click -> 1st message", f"{first:.1f} ms", "-", "-", "-", "info"))
    closed = statistics.median(r["closed"] for r in submission)
    rows.append(("4th message -> port closed", f"{closed:.1f} ms", "-", "-", "-", "info"))
    rows.append(("4th message -> box mapped", f"{last:.1f} ms", "-", "-", "-", "info"))
    rows.append(("stripped binary", f"{sizes[c] / 1024:.0f} KiB", f"{sizes[b] / 1024:.0f} KiB",
                 f"{sizes[c] / sizes[b]:.2f}x", "-", "info"))
    for label, (seconds, jobs) in builds.items():
        rows.append((f"clean build, {label} (-j{jobs})", f"{seconds:.0f} s", "-", "-", "-", "info"))

    now = datetime.datetime.now().astimezone()
    print(f"Chanmode benchmark, {now:%Y-%m-%d %H:%M %Z}")
    print(f"machine: {machine()}")
    print(f"start-ups: {runs} of each program, alternating; submissions: {len(submission)}; "
          "medians, with (min-max) over the runs\n")
    print(table(rows))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5, help="start-ups and submissions of each program (5)")
    parser.add_argument("--idle", type=float, default=10.0, help="seconds of idle CPU measured per run (10)")
    parser.add_argument("--quick", action="store_true", help="one run each and 2 s idle: a smoke run")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "release"),
                        help="where Chanmode, bench/BareWindow and the stand-in are built (build/release)")
    parser.add_argument("--screens", metavar="DIR",
                        help="save what each window finally showed, as PPM files, to look at")
    parser.add_argument("--build-time", action="store_true",
                        help="also time a clean build in build/bench-clean (several minutes)")
    parser.add_argument("--windows", action="store_true",
                        help="also start both Windows exes under Wine (build/windows-i686)")
    parser.add_argument("--idle-only", nargs="?", const="linux", choices=("linux", "wine", "both"),
                        help="only the idle table: Linux's (the default), Wine's or both")
    parser.add_argument("--idle-runs", type=int, default=3, help="starts of each program for the idle table (3)")
    parser.add_argument("--unpatched", metavar="DIR",
                        help="the programs built from main before the idle patches, for the idle table")
    args = parser.parse_args()
    if args.quick:
        global IDLE_SETTLE
        args.runs, args.idle, args.idle_runs, IDLE_SETTLE = 1, 2.0, 1, 1.0

    chanmode = os.path.join(args.build_dir, "Chanmode")
    bare = os.path.join(args.build_dir, "bench", "BareWindow")
    standin = os.path.join(args.build_dir, "testing", "alsa-seq-standin", "libalsa_seq_standin.so")
    for path in (chanmode, bare, standin):
        if not os.path.exists(path):
            sys.exit(f"benchmark: {path} is missing; build the Chanmode, BareWindow and alsa_seq_standin targets")

    if args.idle_only:
        if args.idle_only != "wine":
            with Desktop() as desktop, tempfile.TemporaryDirectory(prefix="chanmode-bench-") as workdir:
                print(linux_idle(args, desktop, Screen(desktop.env["DISPLAY"]), chanmode, bare, standin, workdir))
        if args.idle_only != "linux":
            wine_idle(args, os.path.join(ROOT, "build", "windows-i686"))
        return

    with Desktop() as desktop, tempfile.TemporaryDirectory(prefix="chanmode-bench-") as workdir:
        screen = Screen(desktop.env["DISPLAY"])
        screen.move_pointer(0, 0)
        programs = [Program("Chanmode", chanmode, desktop, standin, workdir),
                    Program("bare window", bare, desktop, standin, workdir)]
        # Left idle as long as the others before their memory is read: the kernel's resident-set
        # figures settle a few tenths of a MiB lower over the first seconds.
        for setup in font_setups()[1:]:
            programs.append(Program(f"Chanmode, {setup.name}", chanmode, desktop, standin, workdir, extra_env=setup.env,
                                    launcher=setup.launcher))
        samples, areas, finals = bench_programs(programs, screen, args.runs, args.idle)
        submission = bench_submission(programs[0], screen, areas["Chanmode"], args.runs)
        if args.screens:
            save_screens(args.screens, areas, finals, submission[-1]["box_pixels"])
        idle_table = linux_idle(args, desktop, screen, chanmode, bare, standin, workdir)

    sizes = {"Chanmode": stripped_size(chanmode), "bare window": stripped_size(bare)}
    builds = clean_build_times(os.path.join(ROOT, "build", "bench-clean")) if args.build_time else {}
    report(samples, submission, sizes, builds, args.runs, args.idle)
    print(idle_table)
    if args.windows:
        windows_samples, windows_sizes = bench_windows(os.path.join(ROOT, "build", "windows-i686"), args.runs)
        windows_report(windows_samples, windows_sizes, args.runs)
        wine_idle(args, os.path.join(ROOT, "build", "windows-i686"))


if __name__ == "__main__":
    main()
