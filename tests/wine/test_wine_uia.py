"""UI Automation's Invoke and Expand behind the modal box, on the real window under Wine. Wine 8 has
no UI Automation client side (CUIAutomation unregistered; DllGetClassObject, UiaGetPatternProvider and
the patterns' calls unimplemented), so testing/wine-uia-check runs the real window and calls its
providers over their COM interfaces, as UI Automation's core does for a screen reader."""

import os
import unittest

from wine_desktop import EXE, MESSAGES, WineSuite

# Built beside the exe; CHANMODE_UIA_CHECK names another.
CHECK = os.path.abspath(os.environ.get("CHANMODE_UIA_CHECK", os.path.join(os.path.dirname(EXE), "uia_modal_check.exe")))

S_OK, UIA_E_ELEMENTNOTENABLED = "0x00000000", "0x80040200"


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


if __name__ == "__main__":
    unittest.main()
