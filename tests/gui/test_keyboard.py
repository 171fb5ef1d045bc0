"""The program by keyboard alone, its focus mark, and the opening window as README shows it."""

import os
import shutil
import subprocess
import tempfile
import unittest

from desktop import DesktopSuite, Image, KeyboardUse, quiet_exit

README_SCREENSHOT = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "screenshot.png")


class KeyboardTest(KeyboardUse, DesktopSuite, unittest.TestCase):
    def test_opens_exactly_as_readmes_screenshot_shows_it(self):
        # The screenshot is of the window with openbox's frame: a border all round, the title above.
        ppm = subprocess.run(["convert", README_SCREENSHOT, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
        framed = Image.from_ppm(ppm)
        border = (framed.width - 320) // 2
        expected = framed.crop(border, framed.height - border - 360, 320, 360)

        # Which face JUCE draws with depends on the fonts the machine has (Liberation Sans comes before
        # DejaVu Sans, say). The screenshot's is DejaVu Sans, Book and Bold: here the only faces it finds.
        fonts = tempfile.mkdtemp(prefix="chanmode-fonts-")
        self.addCleanup(shutil.rmtree, fonts)
        for face in ["DejaVuSans.ttf", "DejaVuSans-Bold.ttf"]:
            os.symlink(os.path.join("/usr/share/fonts/truetype/dejavu", face), os.path.join(fonts, face))
        app = self.start(ports=["ORVEN4 MIDI 1"], env={"JUCE_FONT_PATH": fonts})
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


if __name__ == "__main__":
    unittest.main()
