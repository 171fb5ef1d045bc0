"""What the Windows exe sends through winmm under Wine: which port it picks, which bytes, how far apart,
and what the user is told. The capture driver logs each event with QueryPerformanceCounter's time."""

import sys
import unittest

from wine_desktop import MESSAGES, PRESET_COMBO, SUBMIT, WineSuite, now, quiet_exit

SYNTH = "Microsoft GS Wavetable SW Synth"


class WineWireTest(WineSuite, unittest.TestCase):
    def start_settled(self, ports):
        app = self.start(ports=ports)
        app.wait_until_settled()
        return app

    def submit(self, app, box):
        """Clicks SUBMIT, waits for the box, dismisses it; returns when the box was seen (now()'s clock)."""
        app.click(SUBMIT)
        window = app.wait_for_box(box)
        shown = now()
        app.dismiss_box(window)
        return shown

    def test_the_mixer_port_is_chosen_among_mixed_lists(self):
        cases = [
            (["USB MIDI", "ORVEN8 MIDI 1", "ORVEN4 MIDI 2", "ORVEN4 MIDI 1"], "ORVEN4 MIDI 1"),
            (["ORVEN4 MIDI 2", "ORVEN8 MIDI 2", "USB MIDI", "ORVEN8 MIDI 1"], "ORVEN8 MIDI 1"),
            # The synthesiser and the mixer port not ending in 1 are left out: the first listed item
            # is the third device.
            ([SYNTH, "ORVEN4 MIDI 2", "USB MIDI", "ORVEN4 MIDI 3"], "USB MIDI"),
            (["Microsoft GS Wavetable SW synth", "USB MIDI"], "Microsoft GS Wavetable SW synth"),
        ]
        for ports, chosen in cases:
            with self.subTest(ports=ports):
                app = self.start_settled(ports)
                self.submit(app, "Succeed")
                self.assertEqual([(what, name) for _, what, name, _ in app.log()],
                                 [("open", chosen)] + [("send", chosen)] * 4 + [("close", chosen)])
                app.quit()
                quiet_exit(self, app)

    def test_submit_sends_four_paced_messages_and_closes_the_port_before_the_box(self):
        app = self.start_settled(["USB MIDI", "ORVEN4 MIDI 1"])
        clicked = now()
        shown = self.submit(app, "Succeed")

        sends = app.sends()
        self.assertEqual([data for _, _, data in sends], MESSAGES)
        self.assertEqual({name for _, name, _ in sends}, {"ORVEN4 MIDI 1"})
        gaps = [(b[0] - a[0]) * 1000 for a, b in zip(sends, sends[1:])]
        for gap in gaps:
            self.assertGreaterEqual(gap, 100.0)

        closed = [t for t, what, _, _ in app.log() if what == "close"]
        self.assertEqual(len(closed), 1)
        self.assertGreaterEqual((closed[0] - sends[-1][0]) * 1000, 100.0, "a pause follows the last message too")
        self.assertLess(closed[0], shown, "the port is closed before the box appears")
        print(f"\ngaps between messages through winmm: {', '.join(f'{g:.1f}' for g in gaps)} ms; "
              f"last message to close: {(closed[0] - sends[-1][0]) * 1000:.1f} ms; "
              f"click to success box: {(shown - clicked) * 1000:.0f} ms", file=sys.stderr)

        # The CD preset, submitted again at once: the same port, byte 7 now 01.
        app.choose(PRESET_COMBO, 1)
        self.submit(app, "Succeed")
        self.assertEqual([data for _, _, data in app.sends()[4:]], [m.replace("00 F7", "01 F7") for m in MESSAGES])
        app.quit()
        quiet_exit(self, app)

    def test_a_port_gone_or_refusing_at_submit_gets_the_error_box_and_nothing_is_sent(self):
        cases = {
            "unplugged": ["USB MIDI"],
            "busy in another program": ["USB MIDI", "ORVEN4 MIDI 1\trefuse-open"],
        }
        for what, ports_at_submit in cases.items():
            with self.subTest(what):
                app = self.start_settled(["USB MIDI", "ORVEN4 MIDI 1"])
                app.set_ports(ports_at_submit)
                self.submit(app, "Error")
                # Nothing reaches any port, not even through the MIDI mapper's fallback to device 0.
                self.assertEqual([e for e in app.events() if e != "refuse"], [])

                # Plugged in again at another position: found by name, once the list has been looked
                # at (the window active again after the box listed the ports without it).
                app.set_ports(["ORVEN4 MIDI 1", "USB MIDI"])
                app.look_at_port_list()
                self.submit(app, "Succeed")
                self.assertEqual([(name, data) for _, name, data in app.sends()],
                                 [("ORVEN4 MIDI 1", m) for m in MESSAGES])
                app.quit()
                quiet_exit(self, app)


if __name__ == "__main__":
    unittest.main()
