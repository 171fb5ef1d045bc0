"""The Windows exe under Wine, idle: no more wake-ups than Wine's own floor, a minimal Win32 window in
the same prefix, + 1 a second, and the first frame after a spell of idle as quick as before."""

import os
import subprocess
import sys
import time
import unittest

from wine_desktop import REPO, IdleUse, WineSuite, idle_spell, poll  # (puts tests/gui on the path)
from idle import IDLE_SECONDS, SETTLE_SECONDS  # noqa: E402

MINIMAL = os.environ.get("MINIMAL_WIN32_EXE", os.path.join(REPO, "build", "windows-i686", "bench", "MinimalWin32.exe"))

# Measured with the exe before its JUCE slept when idle (a build of main, under Wine 8, 15 cores):
# Tab 8-9 ms, the list 173-280 ms, the highlight 4-7 ms, the box 517-575 ms, its going 54 ms; now 6-7,
# 187-224, 5, 485-545 and 41 ms. The highlight following the pointer onto another item, while the open
# list still polled the pointer: 4 ms; with events alone: 5 ms. The limits leave room for a loaded
# 2-core machine.
FIRST_FRAME_LIMITS_MS = {"Tab": 100, "a click on CH1": 450, "Down": 100, "the pointer onto the other item": 100,
                         "a click on SUBMIT": 750, "Return": 150}
# With the pointer over a window Wine checks every 400 ms whether it has left (TrackMouseEvent), at
# about 10 wake-ups a check: over 5 s, two checks more or less are noise (the floor read 22.6-25.0,
# the exe 24.0-26.0), not a cost. JUCE's message hooks cost 10 a second more before they went.
LEAVE_CHECK_NOISE_WAKEUPS = 2 * 10


class WineIdleTest(IdleUse, WineSuite, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.floor = cls.measure_floor()
        print(f"{cls.__name__}: the minimal Win32 window's wake-ups a second, pointer away: {cls.floor['away']:.1f}, "
              f"resting over it: {cls.floor['over']:.1f}", file=sys.stderr)

    @classmethod
    def measure_floor(cls):
        """Wine's own wake-ups a second, of a minimal Win32 window that, as JUCE's do, asks for
        WM_MOUSELEAVE: with the pointer away from it and resting over it."""
        process = subprocess.Popen(["wine", MINIMAL, "track-leave"], env=cls.prefix.env, cwd=os.path.dirname(MINIMAL),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = poll("the minimal window", lambda: (cls.desktop.windows(pid=process.pid) or [None])[0], timeout=30)
            x, y, w, h = cls.desktop.geometry(window)
            floor = {"away": idle_spell(process.pid, 6, settle=1)}
            cls.desktop.run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2))
            floor["over"] = idle_spell(process.pid, 6, settle=1)
            cls.desktop.run("xdotool", "mousemove", "0", "0")
        finally:
            process.kill()
            process.wait()
        time.sleep(0.5)
        return floor

    def process(self, app):
        return app.process.pid

    def wakeup_goal(self, state):
        # Over the window or on an item of its list: the pointer rests over one of its windows.
        if "resting" in state:
            return self.floor["over"] + 1.0 + LEAVE_CHECK_NOISE_WAKEUPS / (IDLE_SECONDS - SETTLE_SECONDS)
        return self.floor["away"] + 1.0

    def first_frame_limit_ms(self, event):
        return FIRST_FRAME_LIMITS_MS[event.split(":")[0].removesuffix(" in the list")]


if __name__ == "__main__":
    unittest.main()
