"""What reaches the MIDI port from the real program: which port, which bytes, how far apart, and
what the user is told. The sequencer stand-in records every event with its monotonic time."""

import time
import unittest

from desktop import SUBMIT, UNANNOUNCED, Chanmode, Desktop, destination_name, poll, quiet_exit, sysex_bytes

MESSAGES = [f"F0 42 40 79 7F 5A 0{ch} 00 F7" for ch in range(4)]


class WireTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)

    def start(self, ports, env=None):
        app = Chanmode(self.desktop, ports=ports, env=env)
        self.addCleanup(app.cleanup)
        app.wait_until_settled()
        return app

    def submit(self, app, box):
        """Clicks SUBMIT, waits for the box, dismisses it; returns the click and box times (monotonic)."""
        clicked = time.monotonic()
        app.click(SUBMIT)
        window = app.wait_for_box(box)
        shown = time.monotonic()
        app.dismiss_box(window)
        return clicked, shown

    def test_the_mixer_port_is_chosen_among_mixed_lists(self):
        cases = [
            (["USB MIDI", "ORVEN8 MIDI 1", "ORVEN4 MIDI 2", "ORVEN4 MIDI 1"], "ORVEN4 MIDI 1"),
            (["ORVEN4 MIDI 2", "ORVEN8 MIDI 2", "USB MIDI", "ORVEN8 MIDI 1"], "ORVEN8 MIDI 1"),
            (["ORVEN4 MIDI 2", "orven4 midi 1", "USB MIDI"], "orven4 midi 1"),
        ]
        for ports, chosen in cases:
            with self.subTest(ports=ports):
                app = self.start(ports)
                self.submit(app, "Succeed")
                self.assertEqual({destination_name(rest) for _, rest in app.sends()}, {chosen})
                app.quit()
                quiet_exit(self, app)

    def test_submit_sends_four_paced_messages_and_closes_the_port_before_the_box(self):
        app = self.start(["USB MIDI", "ORVEN4 MIDI 1"])
        clicked, shown = self.submit(app, "Succeed")

        sends = app.sends()
        self.assertEqual([sysex_bytes(rest) for _, rest in sends], MESSAGES)
        self.assertEqual({destination_name(rest) for _, rest in sends}, {"ORVEN4 MIDI 1"})

        gaps = [(b[0] - a[0]) * 1000 for a, b in zip(sends, sends[1:])]
        for gap in gaps:
            self.assertGreaterEqual(gap, 100.0)

        deleted = [t for t, what, _ in app.log() if what == "delete-port"]
        self.assertEqual(len(deleted), 1)
        self.assertGreaterEqual((deleted[0] - sends[-1][0]) * 1000, 100.0, "a pause follows the last message too")
        self.assertLess(deleted[0], shown, "the port is closed before the box appears")
        print(f"\ngaps between messages: {', '.join(f'{g:.1f}' for g in gaps)} ms; "
              f"click to success box: {(shown - clicked) * 1000:.0f} ms")

        # The next SUBMIT works the same.
        self.submit(app, "Succeed")
        self.assertEqual([sysex_bytes(rest) for _, rest in app.sends()[4:]], MESSAGES)
        app.quit()
        quiet_exit(self, app)

    def test_an_unplugged_port_gets_the_error_box_and_nothing_is_sent(self):
        app = self.start(["USB MIDI", "ORVEN4 MIDI 1"], env=UNANNOUNCED)
        app.set_ports(["USB MIDI"])
        self.submit(app, "Error")
        self.assertEqual(app.sends(), [])
        # No port opened for output; the one the program listens for announcements on is its own.
        self.assertEqual([rest for _, what, rest in app.log() if what == "create-port" and 'name="announcements"' not in rest], [])

        # Plugged back in at another position: found by name, once the list has been looked at.
        app.set_ports(["ORVEN4 MIDI 1", "USB MIDI"])
        app.look_at_port_list()
        self.submit(app, "Succeed")
        self.assertEqual({destination_name(rest) for _, rest in app.sends()}, {"ORVEN4 MIDI 1"})
        app.quit()
        quiet_exit(self, app)

    def test_without_ports_submit_does_nothing(self):
        app = self.start([])
        app.click(SUBMIT)
        time.sleep(0.5)
        self.assertEqual(self.desktop.windows(name="^(Succeed|Error)$", pid=app.process.pid), [])
        self.assertEqual(app.sends(), [])
        app.quit()
        quiet_exit(self, app)


if __name__ == "__main__":
    unittest.main()
