"""The idle window sleeps (at most one wake-up a second in every state), and the first frame after
a spell of idle comes as quickly as before it slept."""

import unittest

from desktop import DesktopSuite
from idle import IdleUse

# Measured with the program before its JUCE slept when idle (a build of main, 15 cores): Tab 2-4 ms,
# the list 10-24 ms, the highlight 1 ms, the box 417-425 ms (400 ms of it the pauses between the
# messages), its going 1 ms; now 2, 8-10, 0-1, 412-419 and 0 ms. The highlight following the pointer
# onto another item, while the open list still polled the pointer: 2 ms; with events alone: 2 ms. The
# limits leave room for a loaded 2-core machine and the Debug and sanitizer builds.
FIRST_FRAME_LIMITS_MS = {"Tab": 60, "a click on CH1": 80, "Down": 60, "the pointer onto the other item": 60,
                         "a click on SUBMIT": 480, "Return": 60}


class IdleTest(IdleUse, DesktopSuite, unittest.TestCase):
    def process(self, app):
        return app.process.pid

    def wakeup_goal(self, state):
        return 1.0

    def first_frame_limit_ms(self, event):
        return FIRST_FRAME_LIMITS_MS[event.split(":")[0].removesuffix(" in the list")]


if __name__ == "__main__":
    unittest.main()
