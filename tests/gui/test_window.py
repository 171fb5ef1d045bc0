"""The window as a user meets it: its place, size and title, what it looks like, and how it ends."""

import os
import subprocess
import unittest

from desktop import (CHANNEL_COMBOS, PANEL, PRESET_COMBO, SUBMIT, DesktopSuite, EveryWayOut, centre, combo_text_area, frame,
                     has_text, near, poll, quiet_exit, size_hints)

ICON_48 = os.path.join(os.path.dirname(__file__), "..", "..", "win", "icon", "png", "chanmode-48.png")


def close_to(pixel, colour, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


class WindowTest(EveryWayOut, DesktopSuite, unittest.TestCase):
    def test_opens_titled_centred_in_front_at_320_by_360(self):
        # Something else is already on the desktop and active.
        xmessage = subprocess.Popen(["xmessage", "-center", "another program"], env=self.desktop.env)
        self.desktop.processes.append(xmessage)
        poll("the other window", lambda: self.desktop.windows(name="^xmessage$"))

        maps = self.desktop.watch_maps()
        app = self.start(ports=["ORVEN4 MIDI 1"])
        app.wait_until_settled()
        # Shown once, already with the window manager's title bar: no first window with JUCE's own
        # title bar and shadows that is then made again.
        self.assertEqual(len(maps.mapped()), 1, "windows mapped during start-up")
        self.assertEqual(app.client()[2:], (320, 360))
        self.assertIn('= "Chanmode"', self.desktop.property(app.window, "WM_NAME"))

        _left, _right, top, _bottom = self.desktop.frame_extents(app.window)
        self.assertGreater(top, 0, "the window manager's own title bar is in use")
        # The window as the user sees it, title bar and all, in the middle of the screen.
        frame_centre = centre(frame(self.desktop, app.window))
        self.assertTrue(near(frame_centre, self.desktop.screen_centre()), f"frame centred: {frame_centre}")

        self.assertEqual(self.desktop.active_window(), app.window)
        stack = self.desktop.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
        self.assertEqual(int(stack.split(",")[-1].strip(), 16), app.window, "on top of the other window")

    def test_cannot_be_resized_or_maximised_by_the_user(self):
        app = self.start()
        # The size limits are what most window managers go by; openbox alone also reads the Motif hints.
        self.assertEqual(size_hints(self.desktop, app.window), ((320, 360), (320, 360)))
        actions = self.desktop.property(app.window, "_NET_WM_ALLOWED_ACTIONS")
        self.assertNotIn("_NET_WM_ACTION_RESIZE", actions)
        self.assertNotIn("_NET_WM_ACTION_MAXIMIZE", actions)
        self.assertIn("_NET_WM_ACTION_MINIMIZE", actions)
        self.assertIn("_NET_WM_ACTION_CLOSE", actions)

        x, y, w, h = app.client()
        left, right, top, bottom = self.desktop.frame_extents(app.window)
        corner = (x + w + right - 1, y + h + bottom - 1)
        run = self.desktop.run
        attempts = {
            "drag on the frame's corner": [("mousemove", *corner), ("mousedown", "1"), ("mousemove", corner[0] + 120, corner[1] + 90), ("mouseup", "1")],
            "alt + right-button drag": [("mousemove", x + 100, y + 100), ("keydown", "alt"), ("mousedown", "3"),
                                       ("mousemove", x + 260, y + 230), ("mouseup", "3"), ("keyup", "alt")],
            "double click on the title bar": [("mousemove", x + 100, y - top // 2), ("click", "--repeat", "2", "1")],
        }
        for what, steps in attempts.items():
            for step in steps:
                run("xdotool", *map(str, step))
            poll("the window manager", lambda: True)
            self.assertEqual(app.client()[2:], (320, 360), what)

        self.assertIn("_NET_WM_STATE(ATOM) = \n", self.desktop.property(app.window, "_NET_WM_STATE") + "\n")
        app.quit()
        quiet_exit(self, app)

    def test_looks_as_designed_with_text_really_drawn(self):
        app = self.start(ports=["ORVEN4 MIDI 1"])
        app.wait_until_settled()
        view = app.view()
        self.desktop.save_screenshot(app.dir + "/screen.png")

        for point in [(2, 2), (317, 2), (2, 357), (317, 357), (120, 230), (20, 330), (310, 250)]:
            self.assertTrue(close_to(view.pixel(*point), PANEL, 0), f"panel colour at {point}: {view.pixel(*point)}")

        for label in [(16, 16, 150, 24), (16, 80, 150, 24), (64, 112, 32, 24), (16, 256, 150, 24)]:
            # Anti-aliased glyphs have few pixels of pure white, and how many depends on the font
            # rasteriser; near-white cannot come from anything but white text on this panel.
            white = view.crop(*label).count(lambda p: min(p) >= 0xE0)
            self.assertGreater(white, 15, f"white label text in {label}")

        # An unfocused button is drawn with its colour slightly desaturated: 0xffbbbbff shows as C2C2FF.
        self.assertTrue(close_to(view.pixel(206, 324), (0xC2, 0xC2, 0xFF)), f"SUBMIT colour: {view.pixel(206, 324)}")
        self.assertFalse(close_to(view.pixel(150, 324), (0xC2, 0xC2, 0xFF), 40), "QUIT keeps the default colour")

        self.assertTrue(has_text(view, combo_text_area(PRESET_COMBO)))
        channel_images = [view.crop(*combo_text_area(c)).data for c in CHANNEL_COMBOS]
        self.assertEqual(len(set(channel_images)), 1, "all four channels show the same mode")

    def test_the_message_box_is_the_windows_dialog_centred_over_it(self):
        app = self.start(ports=["ORVEN4 MIDI 1"])
        app.wait_until_settled()
        app.click(SUBMIT)
        box = app.wait_for_box("Succeed")
        self.assertIn(f"window id # {hex(app.window)}", self.desktop.property(box, "WM_TRANSIENT_FOR"))
        self.assertIn("= _NET_WM_WINDOW_TYPE_DIALOG\n", self.desktop.property(box, "_NET_WM_WINDOW_TYPE"))
        # Drawn by the program alone, at a size of its own.
        self.assertEqual(self.desktop.frame_extents(box), (0, 0, 0, 0))
        box_rect = self.desktop.geometry(box)
        self.assertEqual(size_hints(self.desktop, box), (box_rect[2:], box_rect[2:]))
        self.assertTrue(near(centre(box_rect), centre(app.client()), tolerance=1), "centred over the window")

        app.dismiss_box(box)
        poll("the X focus back on the window", lambda: self.desktop.focused_window() == app.window)
        app.quit()
        quiet_exit(self, app)

    def test_shows_the_program_icon(self):
        app = self.start()
        png = subprocess.run(["convert", ICON_48, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout

        def mismatches():
            values = [int(v) for v in self.desktop.run("xprop", "-id", str(app.window), "-notype", "32c", "_NET_WM_ICON")
                      .split("=")[1].split(",")]
            if values[:2] != [48, 48]:
                return -1
            return sum(1 for i, argb in enumerate(values[2:2 + 48 * 48])
                       if png[4 * i + 3] == 255
                       and any(abs((argb >> shift & 255) - png[4 * i + k]) > 2 for k, shift in enumerate((16, 8, 0))))

        # The icon is set once the native window exists, just after the window manager frames it.
        found = []
        poll("the program's icon on the window", lambda: found.append(mismatches()) or found[-1] == 0, timeout=3)

    def test_copies_run_side_by_side_and_closing_one_leaves_the_other(self):
        first = self.start(ports=["ORVEN4 MIDI 1"])
        second = self.start(ports=["ORVEN4 MIDI 1"])
        self.assertNotEqual(first.window, second.window)
        second.wait_until_settled()

        first.close_with_alt_f4()
        quiet_exit(self, first)

        self.assertIsNone(second.process.poll())
        self.assertIn(second.window, self.desktop.windows(name="^Chanmode$"))
        second.quit()
        quiet_exit(self, second)

    def test_command_line_arguments_change_nothing(self):
        plain = self.start(ports=["ORVEN4 MIDI 1"])
        plain.wait_until_settled()
        expected = plain.view().data
        plain.quit()
        quiet_exit(self, plain)

        with_args = self.start(ports=["ORVEN4 MIDI 1"], args=["--help", "-x", "/nonexistent/file", "ZUVAZIV SCRATCH CD MODE"])
        with_args.wait_until_settled()
        self.assertEqual(with_args.view().data, expected)
        with_args.quit()
        quiet_exit(self, with_args)


if __name__ == "__main__":
    unittest.main()
