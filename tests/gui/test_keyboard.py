"""The program by keyboard alone, its focus mark, and the opening window as README shows it."""

import os
import subprocess
import tempfile
import unittest

from desktop import (CHANNEL_COMBO_BOUNDS, CHANNEL_COMBOS, ITEM_HEIGHT, MESSAGES, PRESET_COMBO_BOUNDS, PRESS_SECONDS,
                     SLOWDOWN, DesktopSuite, Image, KeyboardUse, poll, quiet_exit)

README_SCREENSHOT = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "screenshot.png")


class KeyboardTest(KeyboardUse, DesktopSuite, unittest.TestCase):
    def test_opens_exactly_as_readmes_screenshot_shows_it(self):
        # The screenshot is of the window with openbox's frame: a border all round, the title above.
        ppm = subprocess.run(["convert", README_SCREENSHOT, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
        framed = Image.from_ppm(ppm)
        border = (framed.width - 320) // 2
        expected = framed.crop(border, framed.height - border - 360, 320, 360)

        # The program draws with its own face, whatever fonts the machine has (tests/gui/test_text.py).
        app = self.start(ports=["ORVEN4 MIDI 1"])
        app.wait_until_settled()
        if app.view().data != expected.data:
            x, y, w, h = app.client()
            left, right, top, bottom = self.desktop.frame_extents(app.window)
            shot = os.path.join(tempfile.gettempdir(), f"chanmode-opening-{app.process.pid}.png")
            self.desktop.run("import", "-window", "root", "-crop", f"{w + left + right}x{h + top + bottom}+{x - left}+{y - top}",
                             "+repage", shot)
            self.fail(f"the opening window differs from docs/screenshot.png; it now looks like {shot}")
        app.quit()
        quiet_exit(self, app)

    def test_keys_open_a_preset_list_that_shows_custom_on_its_first_preset(self):
        app = self.start(ports=["ORVEN4 MIDI 1"])
        app.wait_until_settled()
        # Down on CH1 makes it CD/LINE, and PRESET "CUSTOM": none of its list's items.
        self.tab_to(app, CHANNEL_COMBO_BOUNDS[0])
        app.desktop.key("Down", "shift+Tab")
        self.wait_for_mark(app, PRESET_COMBO_BOUNDS)
        popup = self.open_drop_down_by_key(app, "Return")
        self.assertEqual(self.highlighted_item(app, popup), 0, "the first preset highlighted")
        app.desktop.key("Return")
        poll("the drop-down to close", lambda: popup not in app.desktop.windows(pid=app.process.pid))
        self.wait_for_mark(app, PRESET_COMBO_BOUNDS)
        self.submit_by_keys(app, PRESET_COMBO_BOUNDS)
        self.assertEqual(app.sent_messages(), MESSAGES, "the first preset: every channel PHONO again")
        app.quit()
        quiet_exit(self, app)

    def test_a_click_in_a_list_leaves_the_keyboard_with_the_window(self):
        app = self.start(ports=["ORVEN4 MIDI 1"])
        app.wait_until_settled()
        # A list ignores clicks in its first 250 ms, which open_drop_down's look has waited out;
        # CD/LINE, its second item, is clicked.
        popup = app.open_drop_down(CHANNEL_COMBOS[0])
        px, py, pw, _ph = app.desktop.geometry(popup)
        app.desktop.input("mousemove", str(px + pw // 2), str(py + ITEM_HEIGHT + ITEM_HEIGHT // 2), "mousedown", "1")
        # The press is when the list used to take the X focus, which some window managers left on
        # the root window once the list had closed.
        self.assertEqual(app.desktop.focused_window(), app.window, "the X focus stays on the window")
        app.desktop.input("sleep", f"{PRESS_SECONDS * SLOWDOWN:.3f}", "mouseup", "1")
        poll("the drop-down to close", lambda: popup not in app.desktop.windows(pid=app.process.pid))
        self.assertEqual(app.desktop.focused_window(), app.window)

        # CH1 keeps the keyboard: its list opens by a key, and Up picks PHONO again.
        popup = self.open_drop_down_by_key(app, "alt+Down")
        app.desktop.key("Up", "Return")
        poll("the drop-down to close", lambda: popup not in app.desktop.windows(pid=app.process.pid))
        self.submit_by_keys(app, CHANNEL_COMBO_BOUNDS[0])
        self.assertEqual(app.sent_messages(), MESSAGES)
        app.quit()
        quiet_exit(self, app)


if __name__ == "__main__":
    unittest.main()
