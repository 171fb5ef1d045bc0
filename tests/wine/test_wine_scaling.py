"""The Windows exe at Windows' display scales of 125, 150 and 200 %, under Wine: the window, its
panel and clicks at the scaled places (Wine sets the scale from the LogPixels registry value)."""

import unittest

from wine_desktop import ScaledWindow, WineSuite


class WineScalingTest(ScaledWindow, WineSuite, unittest.TestCase):
    SCALES = (1.25, 1.5, 2)

    def start_scaled(self, scale, ports):
        self.prefix.set_scale(scale)
        return self.start(ports=ports, scale=scale)


if __name__ == "__main__":
    unittest.main()
