"""The program's text on any Linux machine: the same pixels with this machine's fonts, with a
desktop's 1,900 more, and with no font at all, as the program draws with its own face."""

import unittest

from desktop import CHANNEL_COMBOS, PORT_COMBO, PRESET_COMBO, SUBMIT, UNANNOUNCED, Chanmode, Desktop, combo_text_area, has_text, poll, quiet_exit
from font_setups import font_setups

PORTS = ["USB MIDI", "ORVEN4 MIDI 1"]
LABELS = [(16, 16, 150, 24), (16, 80, 150, 24), (64, 112, 32, 24), (16, 256, 150, 24)]


def white(pixel):
    """Near-white: only text is drawn so light on the dark panel, drop-down and boxes."""
    return min(pixel) >= 0xE0


class SameTextWithAnyFontsTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)

    def looks(self, setup):
        """What a user sees in one setup: the settled window, the port list dropped down, and the
        Succeed and Error boxes."""
        app = Chanmode(self.desktop, ports=PORTS, launcher=setup.launcher, env=dict(setup.env or {}, **UNANNOUNCED))
        self.addCleanup(app.cleanup)
        app.wait_until_settled()
        seen = {"window": app.view()}

        popup = app.open_drop_down(PORT_COMBO)
        seen["drop-down"] = app.view(popup)
        self.desktop.key("Escape")
        poll("the drop-down to close", lambda: popup not in self.desktop.windows(pid=app.process.pid))

        for box, ports in (("Succeed", PORTS), ("Error", PORTS[:1])):
            app.set_ports(ports)
            app.click(SUBMIT)
            window = app.wait_for_box(box)
            seen[box] = app.view(window)
            app.dismiss_box(window)
        app.quit()
        quiet_exit(self, app)
        return seen

    def test_window_drop_down_and_boxes_are_the_same_pixels_with_any_fonts_installed(self):
        setups = font_setups()
        seen = {setup.name: self.looks(setup) for setup in setups}

        # Identical blank texts would pass what follows: the first setup's are really drawn, white.
        first = seen[setups[0].name]
        window = first["window"]
        for area in LABELS:
            self.assertGreater(window.crop(*area).count(white), 15, f"label text in {area}")
        for combo in [PRESET_COMBO, PORT_COMBO, *CHANNEL_COMBOS]:
            self.assertTrue(has_text(window, combo_text_area(combo)), f"text in the combo box at {combo}")
        for what in ["drop-down", "Succeed", "Error"]:
            self.assertGreater(first[what].count(white), 30, f"text in the {what}")

        for setup in setups[1:]:
            for what, image in seen[setup.name].items():
                with self.subTest(setup=setup.name, what=what):
                    self.assertEqual((image.width, image.height), (first[what].width, first[what].height))
                    self.assertTrue(image.data == first[what].data, f"pixels differ from {setups[0].name}'s")


if __name__ == "__main__":
    unittest.main()
