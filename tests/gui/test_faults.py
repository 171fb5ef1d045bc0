"""Faults that strike the chosen port between start-up and SUBMIT, on the real program: the port
goes, moves, is renamed, is doubled, cannot be opened or refuses what is sent. Each case checks the
box the user sees, what reached the sequencer stand-in, that the panel looks as before, and that
SUBMIT works again once the fault is gone."""

import re
import unittest

from desktop import SUBMIT, UNANNOUNCED, Chanmode, Desktop, destination_name, quiet_exit, sysex_bytes

CHOSEN = "ORVEN4 MIDI 1"
PORTS = ["USB MIDI", CHOSEN]  # the chosen port is client 129

MESSAGES = [f"F0 42 40 79 7F 5A 0{ch} 00 F7" for ch in range(4)]

# (what happens to the port list before SUBMIT, the list then, the box, the client the messages
# must reach when the box is "Succeed")
FAULTS = [
    ("unplugged", ["USB MIDI"], "Error", None),
    ("plugged in again at the front", [CHOSEN, "USB MIDI", "Loopback"], "Succeed", 128),
    ("plugged in again after others", ["Loopback", "USB MIDI", "ORVEN8 MIDI 1", CHOSEN], "Succeed", 131),
    ("renamed in case only", ["USB MIDI", "orven4 midi 1"], "Error", None),
    ("renamed with a suffix", ["USB MIDI", CHOSEN + " (2)"], "Error", None),
    ("renamed with a trailing space", ["USB MIDI", CHOSEN + " "], "Error", None),
    ("two of the same name before it", [CHOSEN, CHOSEN, "USB MIDI", CHOSEN], "Succeed", 128),
    ("open refused", ["USB MIDI", CHOSEN + "\trefuse-open"], "Error", None),
    ("every send refused", ["USB MIDI", CHOSEN + "\trefuse-output"], "Succeed", 129),
]


def on_submit(x, y):
    """Within SUBMIT, which JUCE draws more saturated while it has the keyboard focus; whether it has
    it after a message box is up to the library. Disabled, it would be drawn at half opacity over the
    dark panel, far darker than either."""
    return 200 <= x < 302 and 320 <= y < 344


def payload_bytes(rest):
    return [int(b, 16) for b in re.search(r"bytes=([0-9A-F ]+)", rest).group(1).split()]


class FaultsAtSubmitTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)

    def submit(self, app, box):
        app.click(SUBMIT)
        app.dismiss_box(app.wait_for_box(box))

    def assert_same_panel(self, after, before, but_the_port_box=False):
        """The panel looks as it did: a repaint after the box may shade the anti-aliased pixels of a
        rounded corner by a step or two, while a changed text, selection or SUBMIT state changes
        many pixels by far more."""
        changed = []
        for i in range(0, len(before.data), 3):
            x, y = i // 3 % before.width, i // 3 // before.width
            if but_the_port_box and 32 <= x < 304 and 280 <= y < 304:
                continue
            step = max(abs(a - b) for a, b in zip(before.data[i:i + 3], after.data[i:i + 3]))
            if step > (48 if on_submit(x, y) else 16):
                changed.append((x, y, step))
        self.assertEqual(changed[:10], [], "the panel is as it was before SUBMIT")

    def assert_only_data_bytes_inside_messages(self, records):
        for _, what, rest in records:
            if what in ("send", "send-refused"):
                data = payload_bytes(rest)
                self.assertEqual((data[0], data[-1]), (0xF0, 0xF7), rest)
                self.assertTrue(all(b <= 0x7F for b in data[1:-1]), rest)

    def test_faults_at_submit(self):
        for fault, ports, box, client in FAULTS:
            with self.subTest(fault):
                # Unannounced, so that the fault reaches SUBMIT rather than the port list first.
                app = Chanmode(self.desktop, ports=PORTS, env=UNANNOUNCED)
                self.addCleanup(app.cleanup)
                app.wait_until_settled()
                # A first SUBMIT before the fault: the panel is then taken as a user sees it between
                # submissions.
                self.submit(app, "Succeed")
                panel_before = app.view()
                logged_before = len(app.log())

                app.set_ports(ports)
                self.submit(app, box)
                records = app.log()[logged_before:]
                self.assert_only_data_bytes_inside_messages(records)
                sent = [(what, rest) for _, what, rest in records if what in ("send", "send-refused")]
                if "refuse-open" in ports[-1]:
                    self.assertIn("create-port-refused", [what for _, what, _ in records], "the open was tried")
                if box == "Error":
                    self.assertEqual(sent, [], "nothing is sent when the user is told it failed")
                    self.assertNotIn("connect", [what for _, what, _ in records])
                else:
                    expected_kind = "send-refused" if "refuse-output" in ports[client - 128] else "send"
                    self.assertEqual([what for what, _ in sent], [expected_kind] * 4)
                    self.assertEqual([sysex_bytes(rest) for _, rest in sent], MESSAGES)
                    self.assertTrue(all(f"dest={client}:0 " in rest for _, rest in sent), sent)
                    self.assertEqual(len([r for r in records if r[1] == "delete-port"]), 1, "the port is closed")
                # The window active again after the box lists the ports anew: a port gone is gone
                # from the box too.
                self.assert_same_panel(app.view(), panel_before, but_the_port_box=box == "Error")

                # The fault is gone: the next SUBMIT reaches the chosen port, found by name once the
                # user has looked at the list again.
                app.set_ports(PORTS)
                app.look_at_port_list()
                sent_before = len(app.sends())
                self.submit(app, "Succeed")
                again = app.sends()[sent_before:]
                self.assertEqual(len(again), 4)
                self.assertEqual({destination_name(rest) for _, rest in again}, {CHOSEN})
                self.assert_same_panel(app.view(), panel_before)

                app.quit()
                if "refuse-open" in ports[-1]:
                    self.assert_exit_after_refused_open(app)
                else:
                    quiet_exit(self, app)

    def assert_exit_after_refused_open(self, app):
        """JUCE's ALSA code files the port it failed to create under id -1 and never closes the
        sequencer after that: a Debug build asserts there (juce_OwnedArray.h, juce_linux_Midi.cpp)
        and reports the client's port array as leaked at exit. That is all inside the library, which
        gives the program no other way to open a port; the program must still quit with 0."""
        self.assertEqual(app.wait_exit(), 0)
        leaks = re.findall(r"Leaked objects detected: \d+ instance\(s\) of class (\w+)", app.stderr)
        self.assertLessEqual(set(leaks), {"OwnedArray", "AlsaClient", "Port"}, app.stderr)
        assertions = re.findall(r"JUCE Assertion failure in ([^:\s]+)", app.stderr)
        self.assertLessEqual(set(assertions), {"juce_OwnedArray.h", "juce_linux_Midi.cpp", "juce_LeakedObjectDetector.h"},
                             app.stderr)


if __name__ == "__main__":
    unittest.main()
