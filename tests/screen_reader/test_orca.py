"""A whole session by keys with Orca, the screen reader, running headless: what it says, read from its
debug log (each utterance is a "SPEECH OUTPUT: '...'" line). Runs in a D-Bus session of its own
(in-bus-session.sh); takes about 15 s."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from atspi_client import application
from desktop import MESSAGES, SLOWDOWN, UNANNOUNCED, DesktopSuite, poll

# Each box: its title and text, each to be said exactly once, in this order, before its button.
BOXES = {
    "success": ("Succeed", "Submission completed."),
    "refused": ("Error", "Failed to send to the MIDI port. Please make sure ORVEN4 is connected to your computer."),
    "gone": ("Error", "Failed to open the MIDI port. Please make sure ORVEN4 is connected to your computer."),
}
PORT = "ORVEN4 MIDI 1"

# Each step: the ports the mixer offers from then on (None: unchanged), the key, and what Orca must
# say after it, in order (other words, such as its echo of the key, may come between). The stand-in
# announces nothing, so a port that refuses or goes reaches SUBMIT.
SESSION = [
    (None, None, ["Chanmode frame.", "Preset combo box.", "ZUVAZIV SCRATCH VINYL MODE."]),
    (None, "Tab", ["CH1 mode combo box.", "PHONO."]),
    (None, "Down", ["CD/LINE."]),
    (None, "Tab", ["CH2 mode combo box.", "PHONO."]),
    (None, "Tab", ["CH3 mode combo box.", "PHONO."]),
    (None, "Tab", ["CH4 mode combo box.", "PHONO."]),
    (None, "Tab", ["ORVEN4 MIDI port combo box.", "ORVEN4 MIDI 1."]),
    (None, "Tab", ["QUIT push button."]),
    (None, "Tab", ["SUBMIT push button."]),
    # SUBMIT: the four messages take 400 ms before the box appears.
    (None, "Return", [*BOXES["success"], "OK push button."]),
    (None, "Return", ["SUBMIT push button."]),
    ([PORT + "\trefuse-output"], "Return", [*BOXES["refused"], "OK push button."]),
    (None, "Return", ["SUBMIT push button."]),
    ([], "Return", [*BOXES["gone"], "OK push button."]),
    ([PORT], "Return", ["SUBMIT push button."]),
    (None, "Tab", ["Preset combo box.", "CUSTOM."]),
]


def spoken(log):
    """Each utterance, its line breaks and runs of spaces made single spaces."""
    with open(log, encoding="utf-8", errors="replace") as f:
        return [" ".join(u.split()) for u in re.findall(r"SPEECH OUTPUT: '(.*?)'", f.read(), re.S)]


def in_order(expected, said):
    position = 0
    for utterance in said:
        if position < len(expected) and expected[position] in utterance:
            position += 1
    return position == len(expected)


def box_speech(said):
    """What was said up to each "OK push button." since the one before."""
    spoken_boxes, current = [], []
    for utterance in said:
        current.append(utterance)
        if "OK push button." in utterance:
            spoken_boxes.append(" | ".join(current))
            current = []
    return spoken_boxes


class OrcaTest(DesktopSuite, unittest.TestCase):
    def test_a_whole_session_by_keys_as_orca_speaks_it(self):
        home = tempfile.mkdtemp(prefix="chanmode-orca-")
        self.addCleanup(shutil.rmtree, home, True)
        log = os.path.join(home, "orca.log")
        env = dict(self.desktop.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"))
        orca = subprocess.Popen(["orca", "--user-prefs", os.path.join(home, "prefs"), "--debug-file", log],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: orca.poll() is None and (orca.kill(), orca.wait()))
        # Orca's own window toolkit puts it on the accessibility desktop once it is listening.
        poll("Orca to start", lambda: application("orca"), timeout=60)

        app = self.start(ports=[PORT], env=UNANNOUNCED)
        app.wait_until_settled()
        for ports, key, words in SESSION:
            if ports is not None:
                app.set_ports(ports)
            if key:
                app.desktop.key(key)
            # A listener waits for the words before the next key.
            time.sleep((2.0 if "OK push button." in words else 0.6) * SLOWDOWN)
        # The refusing port took nothing; the gone one was never opened.
        self.assertEqual(app.sent_messages(), [MESSAGES[0].replace("00 F7", "01 F7")] + MESSAGES[1:])
        app.quit()
        self.assertEqual(app.wait_exit(), 0)

        orca.terminate()
        try:
            orca.wait(timeout=5)
        except subprocess.TimeoutExpired:
            orca.kill()
            orca.wait()
        said = spoken(log)
        expected = [words for _ports, _key, step in SESSION for words in step]
        self.assertTrue(in_order(expected, said), f"Orca said: {said}")
        # Each box's title and text once, in order, then its button: the box's name, not a repeat
        # of its text, comes first.
        spoken_boxes = box_speech(said)
        self.assertEqual(len(spoken_boxes), len(BOXES), f"Orca said: {said}")
        for (what, (title, text)), speech in zip(BOXES.items(), spoken_boxes):
            with self.subTest(what):
                self.assertEqual((speech.count(title), speech.count(text)), (1, 1), speech)
                self.assertLess(speech.index(title), speech.index(text), speech)


if __name__ == "__main__":
    unittest.main()
