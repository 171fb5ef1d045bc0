"""The Windows exe under Wine by keyboard alone, and its focus mark: the same as tests/gui's."""

import unittest

from wine_desktop import KeyboardUse, WineSuite


class WineKeyboardTest(KeyboardUse, WineSuite, unittest.TestCase):
    # JUCE's list is the same code on both systems: one box shows it under Wine.
    RESTING_POINTER_BOXES = ("CH1",)


if __name__ == "__main__":
    unittest.main()
