"""The window, its lists, the keyboard and the box on the desktops Linux users run: one table of
desktops (DESKTOPS, each a TestCase of its own: On_mutter_wayland, ...) by checks (the test_ methods
of DesktopChecks). How each desktop is started: WINDOW_MANAGERS in desktop.py."""

import re
import time
import unittest

from desktop import (CHANNEL_COMBOS, centre, frame, near, size_hints, MESSAGES, PORT_COMBO_BOUNDS, SLOWDOWN, SUBMIT, SUBMIT_BOUNDS, Chanmode, Desktop,
                     KeyboardUse, combo_text_area, has_text, poll, quiet_exit)

DESKTOPS = ["openbox", "mutter-x11", "mutter-wayland", "kwin-x11", "xfwm4", "icewm", "fluxbox"]

# How long a window manager gets to answer a user's drag or double-click before the size is read.
WM_ANSWER_SECONDS = 0.5


def assert_near(test, point, expected, what):
    test.assertTrue(near(point, expected), f"{what}: {point}, not {expected}")


class DesktopChecks:
    """The checks, each on a fresh copy of the program on the class's desktop (wm)."""

    wm = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(wm=cls.wm).__enter__()
        cls.addClassCleanup(cls.desktop.__exit__, None, None, None)

    def start(self, ports=("ORVEN4 MIDI 1",)):
        app = Chanmode(self.desktop, ports=ports)
        self.addCleanup(app.cleanup)
        # A check that failed half-way leaves no window behind for the next.
        self.addCleanup(lambda: app.process.poll() is None and app.process.kill())
        app.wait_until_settled()
        return app

    def wait_until_placed(self, app):
        """Waits a moment for the window's frame to reach the screen's centre: kwin and fluxbox tell
        the frame only once they have framed the window, which then moves once."""
        try:
            poll("the frame centred", lambda: near(centre(frame(self.desktop, app.window)), self.desktop.screen_centre()), timeout=3)
        except AssertionError:
            pass  # the check of the frame's place says so

    def test_user_resize_leaves_320_by_360(self):
        app = self.start()
        x, y, w, h = app.client()
        fx, fy, fw, fh = frame(self.desktop, app.window)
        # The frame's corner, and just outside it, where mutter and kwin keep their resize borders.
        attempts = {f"a drag of the frame's corner {what}": [("mousemove", cx, cy), ("mousedown", "1"), ("mousemove", cx + 40, cy + 30),
                                                             ("mousemove", cx + 100, cy + 100), ("mouseup", "1")]
                    for what, (cx, cy) in {"": (fx + fw - 1, fy + fh - 1), "from just outside": (fx + fw + 3, fy + fh + 3)}.items()}
        attempts["a double-click on the title"] = [("mousemove", x + w // 3, (fy + y) // 2), ("click", "--repeat", "2", "1")]
        for what, steps in attempts.items():
            for step in steps:
                self.desktop.input(*map(str, step))
            time.sleep(WM_ANSWER_SECONDS * SLOWDOWN)
            self.assertEqual(app.client()[2:], (320, 360), what)
        # fluxbox shades a window on a double-click of its title (not a resize); a second one, as a
        # user would give it, brings the panel back before QUIT is clicked.
        if "_NET_WM_STATE_SHADED" in self.desktop.property(app.window, "_NET_WM_STATE"):
            self.desktop.input(*map(str, attempts["a double-click on the title"][-1]))
            poll("the window unshaded", lambda: "_NET_WM_STATE_SHADED" not in self.desktop.property(app.window, "_NET_WM_STATE"))
        # Nor does the window manager offer it in its window menu (where it says what it offers).
        actions = self.desktop.property(app.window, "_NET_WM_ALLOWED_ACTIONS")
        if "=" in actions:
            self.assertNotIn("_NET_WM_ACTION_RESIZE", actions)
            self.assertNotIn("_NET_WM_ACTION_MAXIMIZE", actions)
        app.quit()
        quiet_exit(self, app)

    def test_size_hints_fix_the_size_of_the_window_and_the_box(self):
        app = self.start()
        self.assertEqual(size_hints(self.desktop, app.window), ((320, 360),) * 2, "the window's minimum and maximum")
        app.click(SUBMIT)
        box = app.wait_for_box("Succeed")
        box_size = tuple(self.desktop.geometry(box)[2:])
        self.assertEqual(size_hints(self.desktop, box), (box_size,) * 2, "the box's minimum and maximum")
        app.dismiss_box(box)
        app.quit()
        quiet_exit(self, app)

    def test_keys_still_reach_the_program_after_a_click_in_a_list(self):
        app = self.start()
        # CH1's list opened and an item picked by clicks, then the same drop-down by keys.
        app.choose(CHANNEL_COMBOS[0], 0)
        popup = KeyboardUse.open_drop_down_by_key(app, "alt+Down")
        self.assertEqual(KeyboardUse.highlighted_item(app, popup), 0)
        self.desktop.key("Down")
        poll("Down to move the highlight", lambda: KeyboardUse.highlighted_item(app, popup) == 1, timeout=3)
        self.desktop.key("Return")
        poll("the list to close", lambda: popup not in self.desktop.windows(pid=app.process.pid))
        view = app.view()
        self.assertNotEqual(view.crop(*combo_text_area(CHANNEL_COMBOS[0])).data, view.crop(*combo_text_area(CHANNEL_COMBOS[1])).data,
                            "CH1 shows the item picked by keys, not CH2's PHONO")
        app.quit()
        quiet_exit(self, app)

    def test_the_box_is_the_windows_dialog_over_it_and_gives_the_keys_back(self):
        app = self.start()
        # A user presses SUBMIT on a window that has come to rest.
        self.wait_until_placed(app)
        # By keys alone: PRESET has the focus at start, SUBMIT is seven Tabs on.
        self.desktop.key(*["Tab"] * 7, "Return")
        for submission in (1, 2):
            box = app.wait_for_box("Succeed")
            if submission == 1:
                transient_for = re.search(r"window id # (0x[0-9a-f]+)", self.desktop.property(box, "WM_TRANSIENT_FOR"))
                self.assertEqual(int(transient_for.group(1), 16) if transient_for else None, app.window, "WM_TRANSIENT_FOR")
                self.assertIn("_NET_WM_WINDOW_TYPE_DIALOG", self.desktop.property(box, "_NET_WM_WINDOW_TYPE"))
                # Over the window: its client area (as GTK centres a dialog on its parent) or its frame.
                # Under kwin and fluxbox, which frame the window before they tell the frame, the box
                # is now over one, now over the other (see testing.md).
                box_centre = centre(frame(self.desktop, box))
                if not near(box_centre, centre(frame(self.desktop, app.window))):
                    assert_near(self, box_centre, centre(app.client()), "the box's centre")
            # A user reads the box first: it takes keys once its text is painted.
            poll("the box to have the keys", lambda: self.desktop.active_window() == box, timeout=3)
            poll("the box's text", lambda: has_text(app.view(box), (0, 0, *self.desktop.geometry(box)[2:])))
            self.desktop.key("Return")
            poll("the box to close", lambda: box not in self.desktop.windows(pid=app.process.pid))
            # A user looks for the focus on SUBMIT before pressing it again.
            KeyboardUse.wait_for_mark(app, SUBMIT_BOUNDS)
            if submission == 1:
                self.desktop.key("Return")
        self.assertEqual(app.sent_messages(), MESSAGES * 2, "the four messages for each SUBMIT")
        app.quit()
        quiet_exit(self, app)

    def test_the_frame_is_centred_on_the_screen(self):
        app = self.start()
        # On the whole screen, as JUCE's displays are: IceWM's and fluxbox's task bars not taken off.
        self.wait_until_placed(app)
        assert_near(self, centre(frame(self.desktop, app.window)), self.desktop.screen_centre(), "the frame's centre")
        app.quit()
        quiet_exit(self, app)

    def test_home_end_and_page_keys_move_in_an_open_list(self):
        ports = [f"USB MIDI {n}" for n in range(1, 7)]
        app = self.start(ports=ports)
        # From PRESET to the port box by keys.
        self.desktop.key(*["Tab"] * 5)
        KeyboardUse.wait_for_mark(app, PORT_COMBO_BOUNDS)
        popup = KeyboardUse.open_drop_down_by_key(app, "alt+Down")
        last = len(ports) - 1
        # All six items fit in one page, so a page's move goes to the end.
        for key, item in [("End", last), ("Home", 0), ("Page_Down", last), ("Page_Up", 0)]:
            self.desktop.key(key)
            poll(f"{key} to highlight item {item}", lambda: KeyboardUse.highlighted_item(app, popup, len(ports)) == item, timeout=3)
        self.desktop.key("Escape")
        app.quit()
        quiet_exit(self, app)


for _wm in DESKTOPS:
    _name = "On_" + _wm.replace("-", "_")
    globals()[_name] = type(_name, (DesktopChecks, unittest.TestCase), {"wm": _wm})


if __name__ == "__main__":
    unittest.main()
