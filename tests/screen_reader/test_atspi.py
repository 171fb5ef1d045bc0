"""The real program as a screen reader meets it on Linux: through AT-SPI, on a private desktop in a
D-Bus session of its own (run by in-bus-session.sh), read and driven with pyatspi."""

import unittest

from atspi_client import Events, application, find, states, text, value_text
from desktop import MESSAGES, DesktopSuite, poll, quiet_exit

PORT = "ORVEN4 MIDI 1"
SHOWN = {"enabled", "sensitive", "showing", "visible"}
BOX = SHOWN | {"focusable", "expandable", "collapsed", "has popup", "single line"}
BUTTON = SHOWN | {"focusable"}
LABEL = SHOWN | {"single line"}

# What a screen reader is told of each control at start: role, name, value (shown text), states.
CONTROLS = [
    ("label", "PRESET", "PRESET", LABEL),
    ("combo box", "Preset", "ZUVAZIV SCRATCH VINYL MODE", BOX | {"focused"}),
    ("label", "CHANNEL SETTING", "CHANNEL SETTING", LABEL),
    *[("label", f"CH{ch}", f"CH{ch}", LABEL) for ch in range(1, 5)],
    *[("combo box", f"CH{ch} mode", "PHONO", BOX) for ch in range(1, 5)],
    ("label", "ORVEN4 MIDI PORT", "ORVEN4 MIDI PORT", LABEL),
    ("combo box", "ORVEN4 MIDI port", PORT, BOX),
    ("push button", "SUBMIT", None, BUTTON),
    ("push button", "QUIT", None, BUTTON),
]


def focus_gained(name):
    return lambda events: any(e[:3] == ("object:state-changed:focused", name, 1) for e in events)


def inserted(name, value):
    return lambda events: any(e[0] == "object:text-changed:insert" and e[1] == name and e[3] == value for e in events)


class ScreenReaderTest(DesktopSuite, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.events = Events()
        self.addCleanup(self.events.close)

    def start_read(self, ports):
        app = self.start(ports=ports)
        reader_app = poll("the program on the accessibility desktop", application)
        frame = poll("its window", lambda: reader_app.childCount == 1 and reader_app[0])
        return app, reader_app, frame

    def controls(self, frame):
        panel = frame[0]
        return [(c.getRoleName(), c.name, value_text(c) or text(c) if c.getRoleName() != "push button" else None, states(c))
                for c in panel]

    def test_every_control_with_its_role_name_value_and_states(self):
        app, reader_app, frame = self.start_read([PORT])
        self.assertEqual((reader_app.getRoleName(), frame.getRoleName(), frame.name), ("application", "frame", "Chanmode"))
        self.assertEqual(self.controls(frame), CONTROLS)

        box = find(frame, "CH1 mode")
        self.assertEqual(text(box), value_text(box))
        self.assertEqual([(i.getRoleName(), i.name, "selected" in states(i)) for i in box],
                         [("menu item", "PHONO", True), ("menu item", "CD/LINE", False)])
        self.assertEqual(find(frame, "SUBMIT").queryAction().getName(0), "click")
        app.quit()
        quiet_exit(self, app)

    def test_tab_down_and_an_open_list_as_events(self):
        app, _reader_app, frame = self.start_read([PORT])
        preset, ch1 = find(frame, "Preset"), find(frame, "CH1 mode")
        self.assertIn("focused", states(preset))

        app.desktop.key("Tab")
        self.events.wait_for("focus on CH1 mode", focus_gained("CH1 mode"))
        self.assertNotIn("focused", states(preset))

        # Down changes the focused box at once, and the preset becomes CUSTOM.
        app.desktop.key("Down")
        self.events.wait_for("CH1's new value and Preset's CUSTOM",
                             lambda ev: inserted("CH1 mode", "CD/LINE")(ev) and inserted("Preset", "CUSTOM")(ev))
        self.assertEqual((text(ch1), value_text(preset)), ("CD/LINE", "CUSTOM"))
        self.assertEqual([("selected" in states(i)) for i in ch1], [False, True])

        # Return opens the list: the box is expanded, its items are showing and the highlighted
        # one has the focus; Up moves it, Escape closes the list with the box unchanged.
        self.events.clear()
        app.desktop.key("Return")
        self.events.wait_for("the list's highlighted item focused", focus_gained("CD/LINE"))
        self.assertIn("expanded", states(ch1))
        self.assertTrue(all("showing" in states(i) for i in ch1))
        app.desktop.key("Up")
        self.events.wait_for("PHONO highlighted", focus_gained("PHONO"))
        self.assertEqual([("selected" in states(i)) for i in ch1], [True, False])
        app.desktop.key("Escape")
        self.events.wait_for("the focus back on the box", focus_gained("CH1 mode"))
        self.assertEqual((text(ch1), "collapsed" in states(ch1)), ("CD/LINE", True))
        self.assertFalse(any("showing" in states(i) for i in ch1))
        app.quit()
        quiet_exit(self, app)

    def test_submit_by_its_action_and_a_press_behind_the_box(self):
        app, reader_app, frame = self.start_read([PORT])
        submit = find(frame, "SUBMIT").queryAction()
        self.assertTrue(submit.doAction(0))
        poll("four messages", lambda: len(app.sent_messages()) == 4)
        self.assertEqual(app.sent_messages(), MESSAGES)

        self.events.wait_for("the Succeed box", lambda ev: any(e[:2] == ("window:create", "Succeed") for e in ev))
        self.events.wait_for("its OK focused", focus_gained("OK"))
        # As GTK's and Qt's message boxes are: an alert named by its title, its text once, as its
        # label, and no description repeating it.
        box = reader_app[1]
        self.assertEqual((box.getRoleName(), box.name, box.description, "modal" in states(box)),
                         ("alert", "Succeed", "", True))
        self.assertEqual([(c.getRoleName(), c.name) for c in box],
                         [("label", "Submission completed."), ("push button", "OK")])

        # Behind the modal box SUBMIT refuses, and nothing more is sent.
        self.assertFalse(submit.doAction(0))
        self.events.settle(0.5)
        self.assertEqual(len(app.sent_messages()), 4)

        self.assertTrue(find(box, "OK").queryAction().doAction(0))
        self.events.wait_for("the box gone", lambda ev: reader_app.childCount == 1)
        self.assertEqual(len(app.sent_messages()), 4)
        app.quit()
        quiet_exit(self, app)

    def test_no_port_greys_submit_and_the_port_box_says_why(self):
        app, _reader_app, frame = self.start_read([])
        submit = find(frame, "SUBMIT")
        self.assertEqual(states(submit), {"showing", "visible"})
        self.assertFalse(submit.queryAction().doAction(0))
        port = find(frame, "ORVEN4 MIDI port")
        self.assertEqual((text(port), port.childCount), (value_text(port), 0))
        self.assertTrue(text(port))
        app.quit()
        quiet_exit(self, app)


if __name__ == "__main__":
    unittest.main()
