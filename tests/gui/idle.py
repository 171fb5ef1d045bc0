"""An idle program costs nothing, and answers at once when it is used again: shared by
tests/gui/test_idle.py and tests/wine/test_wine_idle.py.

CHANMODE_IDLE_SECONDS: how long each idle spell lasts (10; shorter in the slower builds' runs).
"""

import os
import sys
import time

from desktop import CHANNEL_COMBOS, ITEM_HEIGHT, MESSAGES, SLOWDOWN, SUBMIT, a_list_that_stays, poll

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from benchmark import Screen  # noqa: E402  (grabs every few ms and XTEST events, each timed)

IDLE_SECONDS = float(os.environ.get("CHANMODE_IDLE_SECONDS", "10"))
# The first seconds of a spell are not counted: JUCE checks the active window for about 4.5 s after
# a change of focus, and lets its paint image go 3 s after the last paint.
SETTLE_SECONDS = min(5.0, IDLE_SECONDS / 2)
TAB, DOWN = 0xFF09, 0xFF54


def wakeups(pid):
    """Voluntary context switches of all a process's threads so far: each is a sleep ended."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches"))
        except FileNotFoundError:
            pass  # a thread that has just ended
    return total


def idle_spell(pid, seconds=None, settle=SETTLE_SECONDS):
    """Leaves the program alone for a spell; returns its wake-ups a second over the spell's end."""
    time.sleep(settle)
    counted = (seconds or IDLE_SECONDS) - settle
    before = wakeups(pid)
    time.sleep(counted)
    return (wakeups(pid) - before) / counted


def first_frame_ms(screen, area, act):
    """How long after act() (which returns when it sent the event, in monotonic ns) the screen area
    first shows something else."""
    before = screen.grab(area)
    sent = act()
    changed = poll("the first frame after the event", lambda: screen.grab(area) != before and time.monotonic_ns(),
                   timeout=5, interval=0.001)
    return (changed - sent) / 1e6


class IdleUse:
    """Mixin for a unittest.TestCase whose start(ports=...) starts the program (on Linux or under
    Wine), whose process() gives the process whose wake-ups count, and whose wakeup_goal(state)
    and first_frame_limit_ms(event) say what is allowed. Each idle spell serves two cases: what
    the program costs while it lasts, and how soon the event that ends it shows on screen."""

    def test_sleeps_while_idle_and_answers_at_once_after(self):
        app = self.start(ports=["ORVEN4 MIDI 1"])
        app.wait_until_settled()
        screen = Screen(self.desktop.env["DISPLAY"])
        x, y, w, h = app.client()
        window = (x, y, w, h)
        pid = self.process(app)
        costs, latencies = {}, {}

        def spell(state, event, area, act):
            costs[state] = idle_spell(pid)
            latencies[event] = first_frame_ms(screen, area, act)

        screen.move_pointer(0, 0)
        spell("window idle", "Tab: the focus ring", window, lambda: screen.press(TAB))

        screen.move_pointer(x + CHANNEL_COMBOS[0][0], y + CHANNEL_COMBOS[0][1])
        before = set(self.desktop.windows(pid=app.process.pid))
        spell("pointer resting over the window", "a click on CH1: its list", window, screen.click)
        popup = a_list_that_stays(self.desktop, app.process.pid, before)
        list_area = lx, ly, lw, _ = self.desktop.geometry(popup)
        # A list left open, with the pointer gone from the window, then resting on one of its items.
        screen.move_pointer(0, 0)
        spell("list open, pointer away", "Down in the list: the highlight", list_area, lambda: screen.press(DOWN))
        item = [(lx + lw // 2, ly + ITEM_HEIGHT * i + ITEM_HEIGHT // 2) for i in range(2)]
        screen.move_pointer(*item[0])
        spell("list open, pointer resting on an item", "the pointer onto the other item: its highlight", list_area,
              lambda: screen.move_pointer(*item[1]))
        screen.press_return()
        poll("the list to close", lambda: popup not in self.desktop.windows(pid=app.process.pid))

        screen.move_pointer(x + SUBMIT[0], y + SUBMIT[1])
        # SUBMIT's box comes after the four messages and their 400 ms of pauses.
        spell("pointer resting over SUBMIT", "a click on SUBMIT: the box", window, screen.click)
        box = app.wait_for_box("Succeed")
        self.desktop.run("xdotool", "windowactivate", "--sync", str(box))
        screen.move_pointer(0, 0)
        # Its icon and text, which only its going changes (the button's press may or may not be
        # drawn before it goes).
        bx, by, bw, bh = self.desktop.geometry(box)
        spell("the Succeed box up", "Return: the box gone", (bx, by, bw, bh // 3), screen.press_return)
        poll("the box to close", lambda: box not in self.desktop.windows(pid=app.process.pid))

        print(f"\n{type(self).__name__}: wake-ups a second over each idle spell's last "
              f"{IDLE_SECONDS - SETTLE_SECONDS:g} s: " + ", ".join(f"{s}: {c:.1f}" for s, c in costs.items()),
              file=sys.stderr)
        print(f"{type(self).__name__}: first frame after {IDLE_SECONDS:g} s idle: "
              + ", ".join(f"{e}: {ms:.0f} ms" for e, ms in latencies.items()), file=sys.stderr)
        for state, cost in costs.items():
            with self.subTest(state):
                self.assertLessEqual(cost, self.wakeup_goal(state), f"wake-ups a second, {state}")
        for event, ms in latencies.items():
            with self.subTest(event):
                self.assertLessEqual(ms, self.first_frame_limit_ms(event) * SLOWDOWN, f"first frame after {event}")
        # The item the pointer came to, as Return picked it: CH1 went out as CD/LINE.
        self.assertEqual(app.sent_messages(), [MESSAGES[0].replace(" 00 00 ", " 00 01 "), *MESSAGES[1:]])
