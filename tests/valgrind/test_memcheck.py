"""The real program under valgrind's memcheck, driven as a user would: it starts, submits, quits,
and memcheck finds nothing.

What counts as an error: every memory error memcheck knows (invalid reads and writes, uses of
uninitialised values, bad frees), and leaks of the kinds "definitely" and "indirectly" lost, which
are blocks that nothing points to any more. "Possibly lost" blocks are reported but do not fail:
memcheck calls a block that only an interior pointer reaches possible, and JUCE's strings and X11's
caches hold such pointers on purpose. "Still reachable" memory is what libraries keep until the
process ends (fontconfig, X11, JUCE's singletons), freed by the exit itself.

No suppressions: the sequencer stand-in is preloaded, so libasound's snd_seq_open, whose
configuration cache is the one block memcheck reports as possibly lost without it, never runs.

Environment (set by CTest): those of tests/gui/desktop.py, which this reuses.
"""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))

from desktop import BINARY, SUBMIT, Chanmode, Desktop, has_text, poll, sysex_bytes  # noqa: E402

MESSAGES = [f"F0 42 40 79 7F 5A 0{ch} 00 F7" for ch in range(4)]


class MemcheckTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.report = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"chanmode-memcheck-{os.getpid()}.log")
        self.addCleanup(lambda: os.path.exists(self.report) and os.remove(self.report))

    def wait_until_painted(self, window):
        """A box mapped under valgrind takes keys only once its modal loop runs, which is when its
        text is first painted."""
        x, y, w, h = self.desktop.geometry(window)
        shots = [None]

        def painted_and_still():
            shots.append(self.desktop.screenshot().crop(x, y, w, h).data)
            return shots[-1] == shots[-2] and has_text(self.desktop.screenshot(), (x, y, w, h))
        poll("the box to be painted", painted_and_still, interval=0.2)

    def test_start_submit_quit_without_errors(self):
        started = time.monotonic()
        app = Chanmode(self.desktop, ports=["USB MIDI", "ORVEN4 MIDI 1"], binary="valgrind", args=[
            "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=definite,indirect,possible",
            "--errors-for-leak-kinds=definite,indirect", "--error-exitcode=99",
            # JUCE asks gsettings for the desktop's scale: memcheck follows the fork up to its exec.
            "--child-silent-after-fork=yes", "--num-callers=30", f"--log-file={self.report}", BINARY])
        self.addCleanup(app.cleanup)
        app.wait_until_settled()
        shown = time.monotonic()

        app.click(SUBMIT)
        box = app.wait_for_box("Succeed")
        self.wait_until_painted(box)
        app.dismiss_box(box)
        self.assertEqual([sysex_bytes(rest) for _, rest in app.sends()], MESSAGES)

        app.quit()
        code = app.wait_exit(timeout=3)
        with open(self.report) as f:
            report = f.read()
        summary = re.search(r"ERROR SUMMARY: (\d+) errors", report)
        print(f"\nunder memcheck: window settled after {shown - started:.1f} s, whole run {time.monotonic() - started:.1f} s; "
              + "; ".join(re.findall(r"(definitely lost: .*|possibly lost: .*)", report)))
        self.assertIsNotNone(summary, report[-3000:])
        self.assertEqual((code, summary.group(1)), (0, "0"), report[-6000:])
        self.assertNotIn("Leaked objects", app.stderr)
        self.assertNotIn("JUCE Assertion failure", app.stderr)


if __name__ == "__main__":
    unittest.main()
