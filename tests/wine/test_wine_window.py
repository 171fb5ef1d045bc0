"""The Windows exe's window under Wine, as a user meets it: title, size, text really drawn, a fixed size,
the exe's icon, and every way out ending the process with exit code 0."""

import os
import subprocess
import sys
import unittest

from wine_desktop import REPO, EveryWayOut, WineSuite, poll, quiet_exit

ICON_32 = os.path.join(REPO, "win", "icon", "png", "chanmode-32.png")


class WineWindowTest(EveryWayOut, WineSuite, unittest.TestCase):
    def test_opens_titled_chanmode_with_a_320_by_360_client_area(self):
        maps = self.desktop.watch_maps()
        app = self.start(ports=["ORVEN4 MIDI 1"])
        print(f"\nwindow visible {app.shown_after * 1000:.0f} ms after start", file=sys.stderr)
        self.assertIn('= "Chanmode"', self.desktop.property(app.window, "WM_NAME"))
        self.assertEqual(app.client()[2:], (320, 360))
        self.assertGreater(self.desktop.frame_extents(app.window)[2], 0, "the native title bar, framed by openbox")
        # Text goes through GDI under MinGW: the channel combo boxes must show their mode's name.
        app.wait_until_settled()
        # One window, native from its first frame: not JUCE's own title bar and shadows first.
        self.assertEqual(len(maps.mapped()), 1, "windows mapped during start-up")
        app.quit()
        quiet_exit(self, app)

    def test_cannot_be_resized_or_maximised(self):
        app = self.start(ports=["ORVEN4 MIDI 1"])
        app.wait_until_settled()
        actions = self.desktop.property(app.window, "_NET_WM_ALLOWED_ACTIONS")
        self.assertNotIn("_NET_WM_ACTION_RESIZE", actions)
        self.assertNotIn("_NET_WM_ACTION_MAXIMIZE", actions)

        x, y, w, h = app.client()
        _left, right, top, bottom = self.desktop.frame_extents(app.window)
        corner = (x + w + right - 1, y + h + bottom - 1)
        attempts = {
            "drag on the frame's corner": [("mousemove", *corner), ("mousedown", "1"),
                                           ("mousemove", corner[0] + 120, corner[1] + 90), ("mouseup", "1")],
            "double click on the title bar": [("mousemove", x + 100, y - top // 2), ("click", "--repeat", "2", "1")],
        }
        for what, steps in attempts.items():
            for step in steps:
                self.desktop.run("xdotool", *map(str, step))
            self.assertEqual(app.client()[2:], (320, 360), what)
        app.quit()
        quiet_exit(self, app)

    def test_window_shows_the_exe_icon(self):
        # JUCE registers its window class with the exe's first icon group at 32 px and no small
        # icon, so the 32 px image must be the exe's own, pixel for pixel. (Wine derives the 16 px
        # one from it, and under Wine 8 that one comes out garbled, so it is not compared.)
        app = self.start()

        def icons():
            out = self.desktop.run("xprop", "-id", str(app.window), "-notype", "32c", "_NET_WM_ICON", check=False)
            if "=" not in out:
                return None
            values, found = [int(v) for v in out.split("=")[1].split(",")], {}
            while values:
                size = values[0]
                found[size], values = values[2:2 + size * size], values[2 + size * size:]
            return found
        argb = poll("the window's icon", icons, timeout=5).get(32)
        self.assertIsNotNone(argb, "a 32 px icon")
        png = subprocess.run(["convert", ICON_32, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
        wrong = sum(1 for i, pixel in enumerate(argb)
                    if png[4 * i + 3] == 255
                    and any(abs((pixel >> shift & 255) - png[4 * i + k]) > 2 for k, shift in enumerate((16, 8, 0))))
        self.assertEqual(wrong, 0, f"pixels unlike {ICON_32}")
        app.quit()
        quiet_exit(self, app)


if __name__ == "__main__":
    unittest.main()
