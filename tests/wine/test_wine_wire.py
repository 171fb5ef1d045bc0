"""What the Windows exe sends through winmm under Wine: which port it picks, which bytes, how far apart,
and what the user is told. The capture driver logs each event with QueryPerformanceCounter's time."""

import sys
import unittest

from wine_desktop import MESSAGES, PRESET_COMBO, SUBMIT, WineSuite, assert_paints_under, assert_same_panel, now, poll, quiet_exit

SYNTH = "Microsoft GS Wavetable SW Synth"

# The first line of each box.
NONE_FAILED, NOT_OPENED, NOT_SENT = "Submission completed.", "Failed to open the MIDI port.", "Failed to send to the MIDI port."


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

    def test_faults_at_submit_get_the_right_box_and_stop_at_the_first_failure(self):
        # (the fault, the ports at SUBMIT, the box, the messages the chosen port took, the driver's
        # lines that must be there). The box's first line is told apart by its pixels.
        chosen = "ORVEN4 MIDI 1"
        cases = [
            ("no fault", ["USB MIDI", chosen], "Succeed", NONE_FAILED, 4, []),
            ("unplugged", ["USB MIDI"], "Error", NOT_OPENED, 0, []),
            ("busy in another program", ["USB MIDI", chosen + "\trefuse-open"], "Error", NOT_OPENED, 0, ["refuse"]),
            # JUCE's own listing inside openDevice no longer has it: nothing goes to the synthesiser.
            ("gone between two listings", [SYNTH, chosen + "\tlisted-once"], "Error", NOT_OPENED, 0, ["unplugged"]),
            # Listings leave out a device whose caps fail: the port after it is still the one opened.
            ("a broken device before it", ["Broken", chosen], "Succeed", NONE_FAILED, 4, []),
            ("every send refused", ["USB MIDI", chosen + "\trefuse-output"], "Error", NOT_SENT, 0, ["refused"]),
            ("sends refused from the third", ["USB MIDI", chosen + "\trefuse-output-from=3"], "Error", NOT_SENT, 2, ["refused"]),
            ("prepare refused", ["USB MIDI", chosen + "\trefuse-prepare"], "Error", NOT_SENT, 0, ["refused-prepare"]),
            ("unplugged after the second", ["USB MIDI", chosen + "\tgone-after=2"], "Error", NOT_SENT, 2, ["unplugged", "drop"]),
            # Held for good: after about a second the output is reset, which returns the header,
            # before the program goes on.
            ("a message never marked done", ["USB MIDI", chosen + "\tnever-done"], "Error", NOT_SENT, 0,
             ["held", "reset", "returned"]),
        ]
        seen_boxes = {}
        for what, ports_at_submit, box, first_line, taken, driver_lines in cases:
            with self.subTest(what):
                app = self.start_settled(["USB MIDI", chosen])
                self.submit(app, "Succeed")
                panel = app.view()
                logged_before = len(app.log())

                app.set_ports([p.replace("Broken", "Broken\tno-caps") for p in ports_at_submit])
                clicked = now()
                app.click(SUBMIT)
                window = app.wait_for_box(box)
                shown = now()
                image = app.view(window)
                for line, other in seen_boxes.items():
                    self.assertEqual(image.data == other.data, line == first_line, f"the box's text is '{first_line}'")
                seen_boxes.setdefault(first_line, image)
                assert_paints_under(self, app, window, panel)
                app.dismiss_box(window)

                log = app.log()[logged_before:]
                whats = [w for _, w, _, _ in log]
                for line in driver_lines:
                    self.assertIn(line, whats)
                self.assertEqual([data for _, w, name, data in log if w == "send" and name == chosen], MESSAGES[:taken])
                self.assertEqual([name for _, w, name, _ in log if w == "send" and name != chosen], [],
                                 "nothing reaches another port")
                failures = [w for w in whats if w in ("refused", "refused-prepare", "held", "drop")]
                self.assertLessEqual(len(failures), 1, "nothing is sent after the first failure")
                if first_line != NOT_OPENED:
                    self.assertEqual(whats[-1], "close", "the port is closed last")
                if "held" in whats:
                    self.assertLess(whats.index("reset"), whats.index("close"))
                    self.assertLess(shown - clicked, 2.5, "the wait for a held message is bounded")
                    print(f"\na message held for good: click to the Error box {(shown - clicked) * 1000:.0f} ms",
                          file=sys.stderr)

                # The fault is gone: the next SUBMIT goes through to the chosen port, once the list
                # has been looked at (the window active again after the box listed the ports without it).
                app.set_ports(["USB MIDI", chosen])
                app.look_at_port_list()
                sent_before = len(app.sends())
                self.submit(app, "Succeed")
                self.assertEqual([(name, data) for _, name, data in app.sends()[sent_before:]],
                                 [(chosen, m) for m in MESSAGES])
                app.quit()
                quiet_exit(self, app)

    def test_a_driver_that_keeps_a_message_past_its_reset_and_finishes_it_late_harms_nothing(self):
        # The driver takes the first message and keeps it, ignores midiOutReset, and marks it done
        # only once the test has taken never-done off the line: a write into memory the program
        # may have given back by then.
        chosen = "ORVEN4 MIDI 1"
        app = self.start_settled(["USB MIDI", chosen])
        panel = app.view()

        def submit_and_look(box):
            """Clicks SUBMIT; returns the box's pixels, the seconds it took, and the driver's lines
            meanwhile, having checked that the window paints what the box uncovers."""
            logged_before = len(app.log())
            clicked = now()
            app.click(SUBMIT)
            window = app.wait_for_box(box)
            took = now() - clicked
            image = app.view(window)
            assert_paints_under(self, app, window, panel)
            app.dismiss_box(window)
            return image, took, app.log()[logged_before:]

        app.set_ports(["USB MIDI", chosen + "\tnever-done,ignore-reset"])
        not_sent, took, log = submit_and_look("Error")
        whats = [w for _, w, _, _ in log]
        self.assertEqual(whats, ["open", "held", "reset"],
                         "the reset gives nothing back, and the output is not closed while the driver holds the message")
        self.assertLess(took, 3.0, "the send-failure box comes after the bounded wait, not when the driver recovers")

        # Still held: the device is busy, and the next SUBMIT says so at once, sending nothing.
        busy, took, log = submit_and_look("Error")
        self.assertEqual([w for _, w, _, _ in log], [], "nothing reaches the driver while it holds the device")
        self.assertLess(took, 1.0)
        self.assertNotEqual(busy.data, not_sent.data, "not the send-failure box again")

        # The driver recovers and writes to the header it kept, which must still be the program's
        # header of that message, not memory given back and used for something else.
        logged_before = len(app.log())
        app.set_ports(["USB MIDI", chosen])
        finished = poll("the driver to finish the message late",
                        lambda: next((w for _, w, _, _ in app.log()[logged_before:] if w.startswith("finished")), None))
        self.assertEqual(finished, "finished", "the late write lands in the header as it was sent")
        # The window still answers: a click opens the port list (listing the ports afresh), Escape
        # closes it, and it looks as before.
        app.look_at_port_list()
        assert_same_panel(self, app.view(), panel)

        # The next SUBMIT closes the output the driver held and opens the port anew.
        _, _, log = submit_and_look("Succeed")
        self.assertEqual([(w, name) for _, w, name, _ in log],
                         [("close", chosen), ("open", chosen)] + [("send", chosen)] * 4 + [("close", chosen)])
        self.assertEqual([data for _, w, _, data in log if w == "send"], MESSAGES)

        # The busy box's text is the open failure's: the same pixels as with the port unplugged.
        app.set_ports(["USB MIDI"])
        unplugged, _, _ = submit_and_look("Error")
        self.assertEqual(busy.data, unplugged.data, "the busy device gets 'Failed to open the MIDI port.'")

        app.close_with_alt_f4()
        quiet_exit(self, app)

if __name__ == "__main__":
    unittest.main()
