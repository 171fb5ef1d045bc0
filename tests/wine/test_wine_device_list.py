"""The Windows exe's port list following the mixer under Wine. Wine's winmm asks a driver for its
device count once, when the process first uses winmm, and keeps it; the capture driver then offers
MIDICAPTURE_SLOTS slots whose names it reads live, so a port can come and go within them. Wine sends
no WM_DEVICECHANGE for this, so the probe broadcasts one as Windows does when a device is plugged in."""

import os
import subprocess
import time
import unittest

from wine_desktop import EXE, MESSAGES, SUBMIT, WineSuite, poll, quiet_exit
from desktop import submit_enabled

PROBE = os.environ.get("WINE_MIDI_PROBE", os.path.join(os.path.dirname(EXE), "testing", "wine-midi-driver", "probe.exe"))
MIXER = "ORVEN4 MIDI 1"
USB = "USB MIDI"


class WineDeviceListTest(WineSuite, unittest.TestCase):
    def device_change(self):
        out = subprocess.run(["wine", PROBE, "devicechange"], env=self.prefix.env, capture_output=True, text=True,
                             timeout=60).stdout
        self.assertIn("devicechange ok", out)

    def submitted_to(self, app):
        sent_before = len(app.sends())
        app.click(SUBMIT)
        app.dismiss_box(app.wait_for_box("Succeed"))
        sends = app.sends()[sent_before:]
        self.assertEqual([data for _, _, data in sends], MESSAGES)
        return {name for _, name, _ in sends}

    def test_the_port_list_follows_the_mixer_on_wm_devicechange(self):
        # (what, slots winmm counts at load, steps of (ports then, whether WM_DEVICECHANGE follows,
        # the port SUBMIT then reaches or None for greyed))
        cases = [
            ("switched on after start, unplugged, plugged in beside another port", "2", [
                ([MIXER], False, None),
                ([MIXER], True, MIXER),
                ([], True, None),
                ([USB, MIXER], True, MIXER),
            ]),
            ("switched on after start with no slot: winmm keeps the count of none", None, [
                ([MIXER], True, None),
            ]),
        ]
        for what, slots, steps in cases:
            with self.subTest(what):
                app = self.start(ports=[], env={"MIDICAPTURE_SLOTS": slots} if slots else None)
                app.wait_until_settled()
                self.assertFalse(submit_enabled(app.view()))
                for ports, news, reaches in steps:
                    app.set_ports(ports)
                    if news:
                        self.device_change()
                    # JUCE passes the news on half a second after the last WM_DEVICECHANGE; a greyed
                    # SUBMIT is looked at once that has surely happened.
                    if reaches is None:
                        time.sleep(1.0)
                    poll(f"SUBMIT with {ports}", lambda: submit_enabled(app.view()) == (reaches is not None))
                    if reaches is None:
                        continue
                    self.assertEqual(self.submitted_to(app), {reaches}, ports)
                app.quit()
                quiet_exit(self, app)


if __name__ == "__main__":
    unittest.main()
