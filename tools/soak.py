#!/usr/bin/env python3
"""Long use of Chanmode on Linux: the mixer's port is taken away and brought back again and again
while the program runs, the port list is opened and closed each round, and every 25th round SUBMIT
is clicked. Prints, at round 200, every 1,000th and the last: the resident set (VmRSS), the heap in
use, the open file descriptors, the threads, the sequencer clients opened and closed, and the
submissions' outcomes; then each figure of the last round against round 200's.

    tools/soak.py                  1,000 rounds, about 45 s: also CI's run (tools/test.sh)
    tools/soak.py --rounds 10000   ten times as long

Round 200 is the yardstick: the first rounds still fill caches (fonts, the box's window, X's
resources) that then stay. It fails (exit code 1) when the program stops working (a listing, the
list or a box does not come, or it does not exit with 0), when a submission does not end in
"Succeed", when the descriptors, threads or clients left open are not those of round 200, or when
the heap in use grew by more than 32 kB. The resident set's rise is printed against the same 32 kB,
but does not fail the run: glibc keeps the heap pages it once needed, and as JUCE's paint buffers
(37-65 kB, several each round) settle among lasting small blocks the heap's top rises by one of them
now and then, by +4 to +72 kB over rounds 200-1,000 here with no memory held, where a leak of a
few dozen bytes a round shows in both. The heap in use is glibc's own count (mallinfo2, logged by
the sequencer stand-in with SEQ_STANDIN_HEAP), which leaves those pages out.

The program runs as the GUI tests run it (tests/gui/desktop.py): on a private Xvfb + openbox
desktop, its MIDI going to the sequencer stand-in, which announces ports coming and going as the
kernel does. The rounds click and press keys through XTEST (tools/benchmark.py's Screen), which keeps
a round at about 40 ms.
"""

import argparse
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
import desktop as gui  # noqa: E402
from benchmark import PORT, Pid, Screen, machine, table  # noqa: E402
from desktop import PORT_COMBO, SUBMIT, Chanmode, Desktop, poll  # noqa: E402

YARDSTICK_ROUND = 200
SUBMIT_EVERY = 25
GROWTH_BOUND_KB = 32
ESCAPE = 0xFF1B


class LogTail:
    """The stand-in's log read on from where the last look stopped, so a long run never reads the
    whole file again; counts the sequencer clients opened and closed, and keeps the heap in use
    logged after the last close."""

    def __init__(self, path):
        self.path, self.offset = path, 0
        self.opened = self.closed = 0
        self.heap = None

    def new_records(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            chunk = f.read()
        # A line is complete once its newline is there.
        complete = chunk[:chunk.rfind(b"\n") + 1]
        self.offset += len(complete)
        records = [Chanmode._record(line) for line in complete.decode("utf-8", "replace").splitlines()]
        for _, what, rest in records:
            self.opened += what == "open"
            self.closed += what == "close"
            if what == "heap":
                self.heap = int(rest.split("=", 1)[1])
        return records

    def wait_for(self, what, found):
        """Reads on until a record satisfies found(what, rest)."""
        poll(what, lambda: any(found(w, rest) for _, w, rest in self.new_records()), timeout=10, interval=0.002)


class Soak:
    def __init__(self, desktop, app):
        self.desktop, self.app = desktop, app
        self.process = Pid(app.process.pid)
        self.log = LogTail(app.log_file)
        self.screen = Screen(desktop.env["DISPLAY"])
        x, y, _, _ = app.client()
        self.port_box = (x + PORT_COMBO[0], y + PORT_COMBO[1])
        self.outcomes = {}

    def set_port(self, present):
        """Plugs the mixer in or out and waits until the program has listed the ports after the
        announcement."""
        self.app.set_ports([PORT] if present else [])
        listed = "ports=1" if present else "ports=0"
        self.log.wait_for(f"the program to list {listed}", lambda what, rest: what == "list" and rest.startswith(listed))

    def look_at_port_list(self):
        """Opens the port list with a click, as a user checking the port does, and closes it with
        Escape."""
        self.screen.maps()
        self.screen.move_pointer(*self.port_box)
        self.screen.click()
        shown = poll("the port list to open", lambda: next((w for _, w in self.screen.maps()), None),
                     timeout=10, interval=0.002)
        self.screen.press(ESCAPE)
        poll("the port list to close", lambda: self.screen.geometry(shown) is None, timeout=10, interval=0.002)

    def submit(self):
        self.app.click(SUBMIT)
        box = poll("a box", lambda: next((title for title in ("Succeed", "Error")
                                          if self.desktop.windows(name=f"^{title}$", pid=self.app.process.pid)), None))
        self.outcomes[box] = self.outcomes.get(box, 0) + 1
        self.app.dismiss_box(self.app.wait_for_box(box))

    def round(self, number):
        self.set_port(False)
        self.set_port(True)
        self.look_at_port_list()
        if number % SUBMIT_EVERY == 0:
            self.submit()

    def figures(self, number):
        self.log.new_records()
        return {"round": number, "rss": self.process.status("VmRSS"), "heap": self.log.heap // 1024,
                "fds": len(os.listdir(f"/proc/{self.app.process.pid}/fd")), "threads": self.process.status("Threads"),
                "opened": self.log.opened, "closed": self.log.closed, "outcomes": dict(self.outcomes)}


def outcome_text(outcomes):
    return ", ".join(f'{count} "{box}"' for box, count in sorted(outcomes.items()))


def growth(name, first, last, key):
    grown = last[key] - first[key]
    return (f"{name}, round {first['round']:,} -> {last['round']:,}",
            f"{first[key]:,} -> {last[key]:,} kB ({grown:+,} kB)", f"<= +{GROWTH_BOUND_KB} kB", grown <= GROWTH_BOUND_KB)


def verdicts(first, last):
    """(what, figures, goal, met, whether a miss fails the run) for the last round against round 200."""
    submitted = sum(last["outcomes"].values())
    left_open = lambda f: f["opened"] - f["closed"]
    return [
        (*growth("RSS", first, last, "rss"), False),
        (*growth("heap in use", first, last, "heap"), True),
        ("file descriptors", f"{first['fds']} -> {last['fds']}", "the same", first["fds"] == last["fds"], True),
        ("threads", f"{first['threads']} -> {last['threads']}", "the same", first["threads"] == last["threads"], True),
        ("sequencer clients left open", f"{left_open(first)} -> {left_open(last)}", "the same",
         left_open(first) == left_open(last), True),
        ("submissions", outcome_text(last["outcomes"]), f'all {submitted} "Succeed"',
         last["outcomes"].get("Succeed", 0) == submitted, True),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=1000, help="rounds of the port going and coming (1,000)")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "release"),
                        help="where Chanmode and the stand-in are built (build/release)")
    args = parser.parse_args()
    if args.rounds <= YARDSTICK_ROUND:
        sys.exit(f"soak: --rounds must be more than {YARDSTICK_ROUND}, the round the last is held against")

    binary = os.path.join(args.build_dir, "Chanmode")
    standin = os.path.join(args.build_dir, "testing", "alsa-seq-standin", "libalsa_seq_standin.so")
    for path in (binary, standin):
        if not os.path.exists(path):
            sys.exit(f"soak: {path} is missing; build the Chanmode and alsa_seq_standin targets")
    gui.STANDIN = standin  # what Chanmode preloads

    print(f"Chanmode soak: {args.rounds:,} rounds of {PORT!r} going and coming, the port list opened each round, "
          f"SUBMIT every {SUBMIT_EVERY}th")
    print(f"machine: {machine()}\n")
    started = time.monotonic()
    rows = [("round", "RSS kB", "heap in use kB", "fds", "threads", "clients opened", "closed", "submissions", "elapsed")]
    marks = {}
    with Desktop() as desktop:
        app = Chanmode(desktop, ports=[PORT], binary=binary, env={"SEQ_STANDIN_HEAP": "1"})
        try:
            app.wait_until_settled()
            soak = Soak(desktop, app)
            for number in range(1, args.rounds + 1):
                soak.round(number)
                if number == YARDSTICK_ROUND or number % 1000 == 0 or number == args.rounds:
                    f = marks[number] = soak.figures(number)
                    rows.append((f"{number:,}", f"{f['rss']:,}", f"{f['heap']:,}", f["fds"], f["threads"], f"{f['opened']:,}",
                                 f"{f['closed']:,}", outcome_text(f["outcomes"]), f"{time.monotonic() - started:.0f} s"))
            app.quit()
            exit_code = app.wait_exit()
        finally:
            app.cleanup()

    print(table(rows))
    results = verdicts(marks[YARDSTICK_ROUND], marks[args.rounds])
    results.append(("exit code", str(exit_code), "0", exit_code == 0, True))
    print()
    print(table([("figure", "value", "goal", "verdict", "a miss fails the run")] +
                [(what, value, goal, "met" if met else "MISSED", "yes" if checked else "no")
                 for what, value, goal, met, checked in results]))
    sys.exit(0 if all(met for *_, met, checked in results if checked) else 1)


if __name__ == "__main__":
    main()
