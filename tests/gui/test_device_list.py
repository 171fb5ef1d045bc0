"""The port list follows the mixer while the program runs: switched on after start, unplugged and
plugged in again, beside a port the user chose, while the list is open, and with a system that
announces nothing (then opening the list finds it). The sequencer stand-in announces ports coming
and going as the kernel does, and logs what it announced."""

import time
import unittest

from desktop import MESSAGES, PORT_COMBO, SUBMIT, UNANNOUNCED, Chanmode, Desktop, combo_text_area, destination_name, has_text, poll, quiet_exit, submit_enabled, sysex_bytes

MIXER = "ORVEN4 MIDI 1"
USB = "USB MIDI"
USB_ITEM = 0  # "USB MIDI" is the port list's first item in these cases


class DeviceListTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)

    def start(self, ports, **kwargs):
        app = Chanmode(self.desktop, ports=ports, **kwargs)
        self.addCleanup(app.cleanup)
        app.wait_until_settled()
        return app

    def port_text(self, app):
        return app.view().crop(*combo_text_area(PORT_COMBO)).data

    def announced(self, app, what):
        return [rest for _, kind, rest in app.log() if kind == "announce" and rest.startswith(what)]

    def plug(self, app, ports, news, listed=True):
        """Changes the ports and waits until the stand-in has told the program (news: "port-start",
        "port-exit") and, when listed, the program has listed the ports since."""
        before = len(app.log())
        app.set_ports(ports)
        told = poll(f"the {news} announcement", lambda: [t for t, kind, rest in app.log()[before:]
                                                         if kind == "announce" and rest.startswith(news)])
        if listed:
            poll("a listing after the news", lambda: [t for t, kind, _ in app.log() if kind == "list" and t > told[0]])

    def wait_submit(self, app, enabled):
        poll(f"SUBMIT {'enabled' if enabled else 'greyed'}", lambda: submit_enabled(app.view()) == enabled)

    def submitted_to(self, app):
        """Submits; returns the port names the four messages reached."""
        sent_before = len(app.sends())
        app.click(SUBMIT)
        app.dismiss_box(app.wait_for_box("Succeed"))
        sends = app.sends()[sent_before:]
        self.assertEqual([sysex_bytes(rest) for _, rest in sends], MESSAGES)
        return {destination_name(rest) for _, rest in sends}

    def test_the_port_list_follows_the_mixer(self):
        # (what, ports at start, whether the stand-in announces nothing, steps); each step is
        # (what the user or the mixer does, then the port SUBMIT reaches, or None for greyed)
        cases = [
            ("the mixer switched on after start, unplugged and plugged in again", [], False, [
                ("plug", [MIXER], MIXER),
                ("plug", [], None),
                ("plug", [USB, MIXER], MIXER),
            ]),
            ("the user's own port kept while the mixer comes and goes", [USB, MIXER], False, [
                ("choose", USB_ITEM, USB),
                ("plug", [USB], USB),
                ("plug", [MIXER, USB], USB),
            ]),
            ("the mixer arriving while the list is open, which then closes", [USB], False, [
                ("plug while open", ([USB, MIXER], None), MIXER),
            ]),
            ("the mixer arriving ahead of the item the user then clicks in the open list", [USB], False, [
                ("plug while open", ([MIXER, USB], USB_ITEM), USB),
            ]),
            ("a system that announces nothing: opening the list finds the mixer", [], True, [
                ("plug unannounced", [MIXER], None),
                ("open the list and click its first item", None, MIXER),
                ("plug unannounced", [], None),
                ("come back to the window", None, None),
            ]),
        ]
        for what, ports, unannounced, steps in cases:
            with self.subTest(what):
                app = self.start(ports, env=UNANNOUNCED if unannounced else None)
                no_ports = self.port_text(app) if not ports else None
                for action, arg, reaches in steps:
                    if action == "plug":
                        self.plug(app, arg, "port-start" if len(arg) > len(app.last_ports) else "port-exit")
                    elif action == "choose":
                        app.choose(PORT_COMBO, arg)
                    elif action == "plug while open":
                        ports_then, pick = arg
                        popup = app.open_drop_down(PORT_COMBO)
                        opened = time.monotonic()
                        shown = app.view(popup).data
                        self.plug(app, ports_then, "port-start", listed=False)
                        time.sleep(0.3)
                        self.assertIn(popup, self.desktop.windows(pid=app.process.pid), "the list stays open")
                        self.assertEqual(app.view(popup).data, shown, "the open list is not changed under the pointer")
                        if pick is None:
                            self.desktop.key("Escape")
                        else:
                            # An item of the list as it was opened, whatever came meanwhile.
                            time.sleep(max(0.0, opened + 0.3 - time.monotonic()))
                            x, y, w, _ = self.desktop.geometry(popup)
                            self.desktop.click(x + w // 2, y + 24 * pick + 12)
                        poll("the list to close", lambda: popup not in self.desktop.windows(pid=app.process.pid))
                    elif action == "plug unannounced":
                        shown = app.view().data
                        app.set_ports(arg)
                        time.sleep(0.5)
                        self.assertEqual(self.announced(app, "port-"), [])
                        self.assertEqual(app.view().data, shown, "nothing changes without news")
                        continue
                    elif action == "open the list and click its first item":
                        # Opened on the old list, the only item would be the greyed "(No MIDI output
                        # devices)", and the list would stay open.
                        app.choose(PORT_COMBO, 0)
                    elif action == "come back to the window":
                        # Away and back at a person's pace: minimised and restored within a few ms,
                        # the window's loss of focus and its return can reach JUCE as no change.
                        place = app.client()
                        self.desktop.run("xdotool", "windowminimize", "--sync", str(app.window))
                        poll("another window active", lambda: self.desktop.active_window() != app.window)
                        time.sleep(0.2)
                        self.desktop.run("xdotool", "windowactivate", "--sync", str(app.window))
                        poll("the window back in its place", lambda: self.desktop.active_window() == app.window and app.client() == place)

                    self.wait_submit(app, reaches is not None)
                    if reaches is None:
                        if no_ports is not None and action != "plug while open":
                            self.assertEqual(self.port_text(app), no_ports, f"{action} {arg}: the box says there are no devices")
                    else:
                        self.assertTrue(has_text(app.view(), combo_text_area(PORT_COMBO)))
                        self.assertEqual(self.submitted_to(app), {reaches}, f"{action} {arg}")
                app.quit()
                quiet_exit(self, app)


if __name__ == "__main__":
    unittest.main()
