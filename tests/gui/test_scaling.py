"""The program on a desktop scaled by 2, as desktops say it through XSETTINGS
(Gdk/WindowScalingFactor, served here by xsettingsd): the window, its panel and clicks at the
scaled places."""

import unittest

from desktop import Chanmode, Desktop, ScaledWindow, size_hints


class ScalingTest(ScaledWindow, unittest.TestCase):
    # JUCE takes only a whole factor from XSETTINGS.
    SCALES = (2,)

    def start_scaled(self, scale, ports):
        desktop = Desktop().__enter__()
        self.addCleanup(desktop.__exit__, None, None, None)
        desktop.serve_xsettings({"Gdk/WindowScalingFactor": scale})
        app = Chanmode(desktop, ports=ports, scale=scale)
        self.addCleanup(app.cleanup)
        return app

    def test_the_size_limits_are_the_scaled_size(self):
        app = self.start_scaled(2, ports=[])
        self.assertEqual(size_hints(app.desktop, app.window), ((640, 720), (640, 720)))


if __name__ == "__main__":
    unittest.main()
