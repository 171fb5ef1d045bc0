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
from desktop import MESSAGES, DesktopSuite, SLOWDOWN, poll

# Each key and what Orca must say after it, in order (other words, such as its echo of the key, may
# come between).
SESSION = [
    (None, ["Chanmode frame.", "Preset combo box.", "ZUVAZIV SCRATCH VINYL MODE."]),
    ("Tab", ["CH1 mode combo box.", "PHONO."]),
    ("Down", ["CD/LINE."]),
    ("Tab", ["CH2 mode combo box.", "PHONO."]),
    ("Tab", ["CH3 mode combo box.", "PHONO."]),
    ("Tab", ["CH4 mode combo box.", "PHONO."]),
    ("Tab", ["ORVEN4 MIDI port combo box.", "ORVEN4 MIDI 1."]),
    ("Tab", ["QUIT push button."]),
    ("Tab", ["SUBMIT push button."]),
    # SUBMIT: the four messages take 400 ms before the box appears.
    ("Return", ["Succeed. Submission completed.", "OK push button."]),
    ("Return", ["SUBMIT push button."]),
    ("Tab", ["Preset combo box.", "CUSTOM."]),
]


def spoken(log):
    with open(log, encoding="utf-8", errors="replace") as f:
        return re.findall(r"SPEECH OUTPUT: '(.*?)'", f.read())


def in_order(expected, said):
    position = 0
    for utterance in said:
        if position < len(expected) and expected[position] in utterance:
            position += 1
    return position == len(expected)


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

        app = self.start(ports=["ORVEN4 MIDI 1"])
        app.wait_until_settled()
        for key, words in SESSION:
            if key:
                app.desktop.key(key)
            # A listener waits for the words before the next key.
            time.sleep((2.0 if "OK push button." in words else 0.6) * SLOWDOWN)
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
        expected = [words for _key, step in SESSION for words in step]
        self.assertTrue(in_order(expected, said), f"Orca said: {said}")


if __name__ == "__main__":
    unittest.main()
