"""Presets and channels chosen with real clicks: what the panel shows and what SUBMIT then sends."""

import time
import unittest

from desktop import (CHANNEL_COMBOS, PRESET_COMBO, SUBMIT, Chanmode, Desktop, combo_text_area, has_text, poll,
                     quiet_exit, sysex_bytes)

VINYL, CD = 0, 1        # preset drop-down items
PHONO, CD_LINE = 0, 1   # channel drop-down items


class PanelClicksTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.app = Chanmode(self.desktop, ports=["ORVEN4 MIDI 1"])
        self.addCleanup(self.app.cleanup)
        self.app.wait_until_settled()

    def preset_image(self):
        return self.app.view().crop(*combo_text_area(PRESET_COMBO)).data

    def channel_images(self):
        view = self.app.view()
        return [view.crop(*combo_text_area(c)).data for c in CHANNEL_COMBOS]

    def submitted_modes(self):
        """Presses SUBMIT, dismisses the box, and returns the mode byte of each channel's message."""
        sent_before = len(self.app.sends())
        self.app.click(SUBMIT)
        self.app.dismiss_box(self.app.wait_for_box("Succeed"))
        messages = [sysex_bytes(rest).split() for _, rest in self.app.sends()[sent_before:]]
        self.assertEqual([m[6] for m in messages], ["00", "01", "02", "03"])
        return [int(m[7], 16) for m in messages]

    def test_presets_and_channels_follow_the_users_clicks(self):
        vinyl_image = self.preset_image()
        phono_image = self.channel_images()[0]
        self.assertEqual(self.channel_images(), [phono_image] * 4, "all four channels PHONO at start")
        self.assertEqual(self.submitted_modes(), [0, 0, 0, 0])

        # (what the user does, modes then sent, the preset box shows: "vinyl", "cd" or "custom")
        steps = [
            ("choose the CD preset", [(PRESET_COMBO, CD)], [1, 1, 1, 1], "cd"),
            ("set CH3 to PHONO by hand", [(CHANNEL_COMBOS[2], PHONO)], [1, 1, 0, 1], "custom"),
            ("set CH1 to its own mode again", [(CHANNEL_COMBOS[0], CD_LINE)], [1, 1, 0, 1], "custom"),
            ("choose the CD preset again from CUSTOM", [(PRESET_COMBO, CD)], [1, 1, 1, 1], "cd"),
            ("choose the CD preset while it shows", [(PRESET_COMBO, CD)], [1, 1, 1, 1], "cd"),
            ("choose the vinyl preset", [(PRESET_COMBO, VINYL)], [0, 0, 0, 0], "vinyl"),
            ("set CH4 to CD/LINE", [(CHANNEL_COMBOS[3], CD_LINE)], [0, 0, 0, 1], "custom"),
        ]
        preset_images = {"vinyl": vinyl_image}
        cd_line_image = None
        for what, clicks, modes, preset in steps:
            with self.subTest(what):
                for combo, item in clicks:
                    self.app.choose(combo, item)
                images = self.channel_images()
                if cd_line_image is None and 1 in modes:
                    cd_line_image = images[modes.index(1)]
                self.assertEqual(images, [cd_line_image if m else phono_image for m in modes], "channel texts")
                self.assertNotEqual(cd_line_image, phono_image)

                shown = self.preset_image()
                self.assertTrue(has_text(self.app.view(), combo_text_area(PRESET_COMBO)))
                expected = preset_images.setdefault(preset, shown)
                self.assertEqual(shown, expected, f"preset box shows {preset}")
                self.assertEqual(len(set(preset_images.values())), len(preset_images), "three different preset texts")

                self.assertEqual(self.submitted_modes(), modes)

        self.app.quit()
        quiet_exit(self, self.app)

    def test_a_quick_click_opens_a_drop_down_that_stays_open_after_the_window_sat_idle(self):
        # After 3 s without painting JUCE makes its paint image anew at the next paint, here the
        # one that the click causes. xdotool's click releases the button at once: no click is quicker.
        for combo in (PRESET_COMBO, CHANNEL_COMBOS[0]):
            with self.subTest(combo=combo):
                time.sleep(3.5)
                own_windows = lambda: set(self.desktop.windows(pid=self.app.process.pid))
                before = own_windows()
                x, y, _, _ = self.app.client()
                self.desktop.run("xdotool", "mousemove", str(x + combo[0]), str(y + combo[1]), "click", "1")
                popup = poll("the drop-down", lambda: (own_windows() - before or {None}).pop())
                time.sleep(0.5)
                self.assertIn(popup, own_windows(), "the drop-down still open")
                self.desktop.key("Escape")
                poll("the drop-down to close", lambda: popup not in own_windows())


if __name__ == "__main__":
    unittest.main()
