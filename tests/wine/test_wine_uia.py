"""UI Automation's actions on the real window under Wine: Invoke and Expand behind the modal box, and
the races a screen reader's calls can run (two presses together, calls on a box's OK as it goes).
Wine 8 has no UI Automation client side (CUIAutomation unregistered; DllGetClassObject,
UiaGetPatternProvider and the patterns' calls unimplemented) and no proxy for the providers'
interfaces, so testing/wine-uia-check runs the real window and calls its providers over their COM
interfaces, as UI Automation's core does for a screen reader; for the races another process asks for
each call by a posted message, as the core hands a client's calls to the message thread."""

import os
import re
import subprocess
import unittest

from wine_desktop import EXE, MESSAGES, WineSuite

# Built beside the exe; CHANMODE_UIA_CHECK names another.
CHECK = os.path.abspath(os.environ.get("CHANMODE_UIA_CHECK", os.path.join(os.path.dirname(EXE), "uia_modal_check.exe")))
RACE_CHECK = os.path.join(os.path.dirname(CHECK), "uia_race_check.exe")
RACE_CLIENT = os.path.join(os.path.dirname(CHECK), "uia_race_client.exe")
ROUNDS = 4

S_OK, UIA_E_ELEMENTNOTENABLED, UIA_E_ELEMENTNOTAVAILABLE = "0x00000000", "0x80040200", "0x80040201"


class WineUiaTest(WineSuite, unittest.TestCase):
    def test_actions_behind_the_modal_box_are_refused(self):
        app = self.start(ports=["ORVEN4 MIDI 1"], exe=CHECK)
        self.assertEqual(app.wait_exit(timeout=40), 0, app.stderr)
        steps = {line.split()[0]: line.split()[1:] for line in app.stderr.splitlines() if " sends=" in line}
        self.assertIn("done", app.stderr)
        # (step, its HRESULT, the sends 700 ms after it, the modal components up then: the box or the
        # drop-down's open list)
        cases = [
            ("invoke-submit", S_OK, 4, 1),
            ("expand-behind-box", UIA_E_ELEMENTNOTENABLED, 4, 1),
            ("invoke-behind-box", UIA_E_ELEMENTNOTENABLED, 4, 1),
            ("dismiss-box", S_OK, 4, 0),
            ("expand-after-box", S_OK, 4, 1),
            ("close-list", S_OK, 4, 0),
            ("invoke-after-box", S_OK, 8, 1),
            ("dismiss-box-again", S_OK, 8, 0),
        ]
        self.assertEqual([(name, *steps.get(name, [])) for name, *_ in cases],
                         [(name, hr, f"sends={sends}", f"modal={modal}") for name, hr, sends, modal in cases], app.stderr)
        self.assertEqual(app.sent_messages(), MESSAGES * 2)

    def test_presses_together_and_calls_on_a_closing_box(self):
        """The races a screen reader's calls can run, from another process (uia_race_client): two
        Invokes on SUBMIT queued together, and Invoke and SetFocus on the box's OK while the box
        closes and after it has gone. Each round must be one submission of four messages and one box;
        the calls on a gone box's OK must be refused, not run."""
        app = self.start(ports=["ORVEN4 MIDI 1"], exe=RACE_CHECK)
        client = subprocess.run(["wine", RACE_CLIENT, str(ROUNDS)], env=dict(self.prefix.env, MIDICAPTURE_LOG=app.log_file),
                                cwd=os.path.dirname(RACE_CLIENT), stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, errors="replace", timeout=120)
        self.assertIn("done", client.stdout, client.stdout + client.stderr)
        rounds = [line for line in client.stdout.splitlines() if " round=" in line]
        expected = ([f"double-press round={n} sends=4 boxes=1 stacked=1" for n in range(1, ROUNDS + 1)]
                    + [f"closing round={n} closer={'return' if n % 2 else 'invoke-ok'} sends=4 boxes=1 stacked=1"
                       for n in range(1, ROUNDS + 1)])
        self.assertEqual(rounds, expected, client.stdout)

        # The program is alive and quits by its button, with nothing more sent.
        app.quit()
        self.assertEqual(app.wait_exit(timeout=20), 0, app.stderr)
        self.assertEqual(app.sent_messages(), MESSAGES * 2 * ROUNDS)
        times = [t for t, _name, _data in app.sends()]
        bursts = [times[i:i + 4] for i in range(0, len(times), 4)]
        # Four messages a press, 100 ms apart, and presses at least a box's life apart.
        self.assertTrue(all(b - a >= 0.099 for burst in bursts for a, b in zip(burst, burst[1:])), times)
        self.assertTrue(all(later[0] - earlier[-1] > 0.3 for earlier, later in zip(bursts, bursts[1:])), times)

        # What the program answered, round by round: {(element, call, HRESULT): count}.
        reports, answers = [], {}
        for line in app.stderr.splitlines():
            if line == "reported":
                reports.append(answers)
                answers = {}
            elif match := re.fullmatch(r"(\S+) (\S+) (0x[0-9A-F]{8}) (\d+)", line):
                answers[match.group(1, 2, 3)] = int(match.group(4))
        self.assertEqual(len(reports), 2 * ROUNDS, app.stderr)
        # Of two presses together, the second is refused as if behind the box it is about to meet.
        for report in reports[:ROUNDS]:
            self.assertEqual(report, {("submit", "invoke", S_OK): 1, ("submit", "invoke", UIA_E_ELEMENTNOTENABLED): 1})
        # The calls on the box's OK: taken while it lived, a second press refused while the first is
        # on its way, and every call once the box has gone refused as on an element that is gone.
        for report in reports[ROUNDS:]:
            self.assertEqual(report.pop(("submit", "invoke", S_OK)), 1)
            self.assertEqual(report.pop(("box-ok", "hold", S_OK)), 1)
            self.assertLessEqual({hr for _element, _call, hr in report}, {S_OK, UIA_E_ELEMENTNOTENABLED, UIA_E_ELEMENTNOTAVAILABLE}, report)
            for call in ("invoke", "set-focus"):
                self.assertGreater(report.get(("box-ok", call, UIA_E_ELEMENTNOTAVAILABLE), 0), 10, report)


if __name__ == "__main__":
    unittest.main()
