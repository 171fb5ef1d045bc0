"""The Windows exe under Wine by keyboard alone, and its focus mark: the same as tests/gui's."""

import unittest

from wine_desktop import KeyboardUse, WineSuite


class WineKeyboardTest(KeyboardUse, WineSuite, unittest.TestCase):
    pass


if __name__ == "__main__":
    unittest.main()
