"""Faults that strike the chosen port at SUBMIT, on the real program: the port goes, moves, is
renamed, is doubled, cannot be opened or connected, refuses what is sent, or is unplugged half-way.
Each case checks the box the user sees and its text, what reached the port, that the window still
paints while the box is up, that the panel looks as before, and that SUBMIT works again once the
fault is gone."""

import re
import time
import unittest

from desktop import (SLOWDOWN, SUBMIT, UNANNOUNCED, Chanmode, Desktop, assert_paints_under, assert_same_panel,
                     destination_name, quiet_exit, sysex_bytes)

CHOSEN = "ORVEN4 MIDI 1"
PORTS = ["USB MIDI", CHOSEN]  # the chosen port is client 129

MESSAGES = [f"F0 42 40 79 7F 5A 0{ch} 00 F7" for ch in range(4)]

# The box's text, told apart by its pixels: the two "Error" texts differ in their first line.
SUCCEEDED, NOT_OPENED, NOT_SENT = "Submission completed.", "Failed to open the MIDI port.", "Failed to send to the MIDI port."

# (the fault, the port list at SUBMIT, the box, its first line, the client the port list's chosen
# name then has, how many messages that client took, whether one was refused)
FAULTS = [
    ("no fault", PORTS, "Succeed", SUCCEEDED, 129, 4, False),
    ("unplugged", ["USB MIDI"], "Error", NOT_OPENED, None, 0, False),
    ("plugged in again at the front", [CHOSEN, "USB MIDI", "Loopback"], "Succeed", SUCCEEDED, 128, 4, False),
    ("plugged in again after others", ["Loopback", "USB MIDI", "ORVEN8 MIDI 1", CHOSEN], "Succeed", SUCCEEDED, 131, 4, False),
    ("renamed in case only", ["USB MIDI", "orven4 midi 1"], "Error", NOT_OPENED, None, 0, False),
    ("renamed with a suffix", ["USB MIDI", CHOSEN + " (2)"], "Error", NOT_OPENED, None, 0, False),
    ("renamed with a trailing space", ["USB MIDI", CHOSEN + " "], "Error", NOT_OPENED, None, 0, False),
    ("two of the same name before it", [CHOSEN, CHOSEN, "USB MIDI", CHOSEN], "Succeed", SUCCEEDED, 128, 4, False),
    ("open refused", ["USB MIDI", CHOSEN + "\trefuse-open"], "Error", NOT_OPENED, None, 0, False),
    ("connect refused", ["USB MIDI", CHOSEN + "\trefuse-connect"], "Error", NOT_OPENED, 129, 0, False),
    ("every send refused", ["USB MIDI", CHOSEN + "\trefuse-output"], "Error", NOT_SENT, 129, 0, True),
    ("sends refused from the third", ["USB MIDI", CHOSEN + "\trefuse-output-from=3"], "Error", NOT_SENT, 129, 2, True),
    ("output pool full", ["USB MIDI", CHOSEN + "\toutput-busy"], "Error", NOT_SENT, 129, 0, False),
    ("unplugged after the second", ["USB MIDI", CHOSEN + "\tgone-after=2"], "Error", NOT_SENT, 129, 2, False),
    ("unplugged after the last", ["USB MIDI", CHOSEN + "\tgone-after=4"], "Error", NOT_SENT, 129, 4, False),
    ("connection taken away after the third", ["USB MIDI", CHOSEN + "\tdisconnect-after=3"], "Error", NOT_SENT, 129, 3, False),
]


def payload_bytes(rest):
    return [int(b, 16) for b in re.search(r"bytes=([0-9A-F ]+)", rest).group(1).split()]


class FaultsAtSubmitTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)

    def submit(self, app, box, seen_boxes=None, first_line=None, panel=None):
        """Clicks SUBMIT and dismisses the box. With seen_boxes, the box is first compared with the
        boxes seen so far: the same first line, the same pixels, and only then; with panel, the
        window must paint again where the box lay over it."""
        app.click(SUBMIT)
        window = app.wait_for_box(box)
        if seen_boxes is not None:
            image = app.view(window)
            for line, other in seen_boxes.items():
                self.assertEqual(image.data == other.data, line == first_line, f"the box's text is '{first_line}'")
            seen_boxes.setdefault(first_line, image)
        if panel is not None:
            assert_paints_under(self, app, window, panel)
        app.dismiss_box(window)

    def assert_only_data_bytes_inside_messages(self, records):
        for _, what, rest in records:
            if what in ("send", "send-refused"):
                data = payload_bytes(rest)
                self.assertEqual((data[0], data[-1]), (0xF0, 0xF7), rest)
                self.assertTrue(all(b <= 0x7F for b in data[1:-1]), rest)

    def test_faults_at_submit(self):
        seen_boxes = {}
        for fault, ports, box, first_line, client, taken, refused in FAULTS:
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
                clicked = time.monotonic()
                self.submit(app, box, seen_boxes, first_line, panel_before)
                records = [r for r in app.log()[logged_before:] if r[1] != "send-busy"]
                self.assert_only_data_bytes_inside_messages(records)
                whats = [what for _, what, _ in records]
                sent = [(what, rest) for _, what, rest in records if what in ("send", "send-refused")]
                if "refuse-open" in ports[-1]:
                    self.assertIn("create-port-refused", whats, "the open was tried")
                if first_line == NOT_OPENED:
                    self.assertEqual(sent, [], "nothing is sent when the port did not open")
                    self.assertNotIn("connect", whats)
                else:
                    # What the port took, in order; after a refusal nothing more is tried.
                    took = [sysex_bytes(rest) for what, rest in sent if what == "send" and f"dest={client}:0 " in rest]
                    self.assertEqual(took, MESSAGES[:taken])
                    self.assertEqual([what for what, _ in sent].count("send-refused"), int(refused))
                    if refused:
                        self.assertEqual(sent[-1][0], "send-refused", "nothing after the first refusal")
                        self.assertEqual(len(sent), taken + 1)
                    self.assertEqual(whats.count("delete-port"), 1, "the port is closed")
                if "gone-after" in ports[-1]:
                    self.assertIn("unplugged", whats)
                if box == "Succeed" or "disconnect-after" in ports[-1]:
                    # Still listed after the last pause: the program asks whether it still reaches it.
                    asked = [rest for _, what, rest in records if what == "subscription"]
                    self.assertEqual(asked, [f"{client}:0 connected={'yes' if box == 'Succeed' else 'no'}"])
                if "output-busy" in ports[-1]:
                    self.assertLess(time.monotonic() - clicked, 3.0 * SLOWDOWN, "a full pool is not waited on for long")
                # The window active again after the box lists the ports anew: a port gone is gone
                # from the box too.
                assert_same_panel(self, app.view(), panel_before, but_the_port_box=box == "Error")

                # The fault is gone: the next SUBMIT reaches the chosen port, found by name once the
                # user has looked at the list again.
                app.set_ports(PORTS)
                app.look_at_port_list()
                sent_before = len(app.sends())
                self.submit(app, "Succeed")
                again = app.sends()[sent_before:]
                self.assertEqual(len(again), 4)
                self.assertEqual({destination_name(rest) for _, rest in again}, {CHOSEN})
                assert_same_panel(self, app.view(), panel_before)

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
