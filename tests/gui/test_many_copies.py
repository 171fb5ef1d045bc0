"""Ten copies of the real program started at once on one desktop: each has its own window, submits to
its own port on its own, and quits by itself without disturbing the others."""

import os
import unittest
from concurrent.futures import ThreadPoolExecutor

from desktop import SUBMIT, Chanmode, Desktop, poll, quiet_exit, sysex_bytes

COPIES = 10
PORT = "ORVEN4 MIDI 1"
MESSAGES = [f"F0 42 40 79 7F 5A 0{ch} 00 F7" for ch in range(4)]


def logged_pids(app):
    """The process ids that wrote the copy's log, read from the raw lines."""
    if not os.path.exists(app.log_file):
        return set()
    with open(app.log_file, encoding="utf-8", errors="replace") as f:
        return {int(line.split(" ", 2)[1]) for line in f if line.strip()}


class ManyCopiesTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)

    def bring_to_front(self, app):
        # All copies centre themselves on the same spot, so a click goes to whichever is on top.
        # Asked again while it is not: with ten busy copies openbox can lose the request.
        def in_front():
            self.desktop.run("xdotool", "windowactivate", "--sync", str(app.window), check=False)
            return self.desktop.active_window() == app.window
        poll("the copy to be in front", in_front, interval=0.2)

    def submit(self, app):
        self.bring_to_front(app)
        app.click(SUBMIT)
        app.dismiss_box(app.wait_for_box("Succeed"))

    def test_ten_copies_run_side_by_side(self):
        # Started from ten threads, so the processes come up together rather than one by one.
        with ThreadPoolExecutor(COPIES) as pool:
            apps = list(pool.map(lambda _: Chanmode(self.desktop, ports=[PORT]), range(COPIES)))
        for app in apps:
            self.addCleanup(app.cleanup)
        for app in apps:
            app.wait_until_settled()

        self.assertEqual(len({app.process.pid for app in apps}), COPIES)
        self.assertEqual(len({app.window for app in apps}), COPIES, "each copy has a window of its own")
        self.assertEqual(sorted(self.desktop.windows(name="^Chanmode$")), sorted(app.window for app in apps))

        for app in apps:
            self.submit(app)
        for app in apps:
            with self.subTest(pid=app.process.pid):
                self.assertEqual([sysex_bytes(rest) for _, rest in app.sends()], MESSAGES)
                self.assertEqual(logged_pids(app), {app.process.pid}, "only this copy wrote its log")

        # Closing one through the window manager leaves the others running and working.
        first, rest = apps[0], apps[1:]
        first.close_with_alt_f4()
        quiet_exit(self, first)
        self.assertTrue(all(app.process.poll() is None for app in rest))
        self.assertEqual(sorted(self.desktop.windows(name="^Chanmode$")), sorted(app.window for app in rest))
        self.submit(rest[0])
        self.assertEqual([sysex_bytes(r) for _, r in rest[0].sends()], MESSAGES * 2)

        for app in rest:
            with self.subTest(quit=app.process.pid):
                self.bring_to_front(app)
                app.quit()
                quiet_exit(self, app)


if __name__ == "__main__":
    unittest.main()
