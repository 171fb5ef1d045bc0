#!/usr/bin/env python3
"""How often a drop-down's list under Wine closes as it opens. Starts the exe on a private desktop
with openbox, opens a list COUNT times and closes it with Escape 1.5 s later, and watches the root
window's maps and unmaps (xev) in between: a list whose windows were mapped and unmapped before the
Escape closed as it opened.

  taskset -c 0,1 tools/list-dismiss-rate.py [--busy] MODE COUNT

MODE: plain (clicks on PRESET and CH1 to CH4 in turn), box (each click just after SUBMIT's box has
been closed), idle (each after 10 s idle), keys (Return on CH1). --busy: one busy loop on each core
this process may run on, as on a loaded machine. CHANMODE_EXE and WINE_MIDI_DRIVER as for
tests/wine.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")
sys.path[:0] = [os.path.join(TESTS, "gui"), os.path.join(TESTS, "wine")]

from desktop import CHANNEL_COMBOS, PRESET_COMBO, SUBMIT, Desktop, poll  # noqa: E402
from wine_desktop import WineChanmode, WinePrefix  # noqa: E402


class RootWatch:
    """Every MapNotify and UnmapNotify on the root window, as xev reports them."""

    def __init__(self, desktop):
        self.output = tempfile.TemporaryFile("w+")
        process = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                                   env=desktop.env, stdout=self.output, stderr=subprocess.DEVNULL)
        desktop.processes.append(process)
        time.sleep(1)

    def mark(self):
        self.output.seek(0, os.SEEK_END)
        return self.output.tell()

    def since(self, mark):
        """The windows mapped and those unmapped since mark."""
        self.output.seek(mark)
        text = self.output.read()
        return [set(re.findall(rf"^{kind} event,.*?\n\s+event 0x[0-9a-f]+, window (0x[0-9a-f]+)", text, re.M))
                for kind in ("MapNotify", "UnmapNotify")]


def busy_loops():
    return [subprocess.Popen(["taskset", "-c", str(cpu), "sh", "-c", "while :; do :; done"])
            for cpu in sorted(os.sched_getaffinity(0))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--busy", action="store_true")
    parser.add_argument("mode", choices=["plain", "box", "idle", "keys"])
    parser.add_argument("count", type=int)
    args = parser.parse_args()

    loops = busy_loops() if args.busy else []
    closed = 0
    try:
        with Desktop() as desktop:
            prefix = WinePrefix(desktop)
            try:
                app = WineChanmode(desktop, prefix, ports=["ORVEN4 MIDI 1"])
                app.wait_until_settled()
                watch = RootWatch(desktop)
                if args.mode == "keys":
                    desktop.key("Tab")  # to CH1
                    time.sleep(1)
                combos = [PRESET_COMBO, *CHANNEL_COMBOS]
                for i in range(args.count):
                    if args.mode == "box":
                        app.click(SUBMIT)
                        app.dismiss_box(app.wait_for_box("Succeed"))
                        time.sleep(0.3)
                    elif args.mode == "idle":
                        time.sleep(10)
                    before = set(desktop.windows(pid=app.process.pid))
                    mark = watch.mark()
                    if args.mode == "keys":
                        desktop.key("Return")
                    else:
                        app.click(combos[i % len(combos)])
                    time.sleep(1.5)
                    mapped, unmapped = watch.since(mark)
                    shown = any(w not in before for w in desktop.windows(pid=app.process.pid))
                    desktop.key("Escape")
                    closed += bool(mapped & unmapped)
                    print(f"{i + 1}: {len(mapped)} mapped, {len(mapped & unmapped)} of them unmapped, "
                          f"{'a list' if shown else 'no list'} showing at 1.5 s", flush=True)
                    poll("the list to go", lambda: not [w for w in desktop.windows(pid=app.process.pid) if w not in before])
                    time.sleep(0.7)
                app.stop()
            finally:
                prefix.close()
    finally:
        for loop in loops:
            loop.kill()
    print(f"{args.mode}: {closed} of {args.count} lists closed as they opened")


if __name__ == "__main__":
    main()
