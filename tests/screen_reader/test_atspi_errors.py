"""Bad calls on the accessibility bus and the answers they get, one row per rule, written over a raw
connection (a client library would refuse to send most of them). Runs in a D-Bus session of its
own (in-bus-session.sh), about 5 s."""

import unittest
import xml.etree.ElementTree as ElementTree

import dbus_wire
from atspi_methods import METHODS, PROPERTIES as ATSPI_PROPERTIES
from desktop import MESSAGES, DesktopSuite, poll, quiet_exit, with_mode
from raw_atspi import ACCESSIBLE, PREFIX, PROPERTIES, ROOT, RawAtspi, bogus_paths

PORT = "ORVEN4 MIDI 1"
ACTION, COMPONENT, SELECTION = "org.a11y.atspi.Action", "org.a11y.atspi.Component", "org.a11y.atspi.Selection"
APPLICATION, TEXT = "org.a11y.atspi.Application", "org.a11y.atspi.Text"
INVALID_ARGS = "org.freedesktop.DBus.Error.InvalidArgs"
UNKNOWN_OBJECT = "org.freedesktop.DBus.Error.UnknownObject"
UNKNOWN_METHOD = "org.freedesktop.DBus.Error.UnknownMethod"
READ_ONLY = "org.freedesktop.DBus.Error.PropertyReadOnly"
NULL_OBJECT = "/org/a11y/atspi/null"


# An object of the window's that has each interface, and a value of each property type.
OBJECT_WITH = {ACCESSIBLE: "SUBMIT", ACTION: "SUBMIT", APPLICATION: ROOT, SELECTION: "Preset", TEXT: "CH1 mode",
               "org.a11y.atspi.Value": "CH1 mode"}
A_VALUE = {"s": "PRESSED", "i": 0, "d": 1.0, "(so)": (":1.0", NULL_OBJECT)}


def error(name):
    return lambda reply: reply.kind == dbus_wire.ERROR and reply.error == name


def returns(*values):
    return lambda reply: reply.kind == dbus_wire.METHOD_RETURN and tuple(reply.values) == values


def refused(reply):
    """Any D-Bus error."""
    return reply.kind == dbus_wire.ERROR


def error_or_null(reply):
    """An error, or a reference to no object, as the reference implementation gives for a child
    that is not there."""
    return refused(reply) or (reply.kind == dbus_wire.METHOD_RETURN and reply.values[0][1] == NULL_OBJECT)


def error_or_empty(reply):
    return refused(reply) or returns("")(reply)


def bogus(name, which):
    """One of bogus_paths() made from the path of the object named name."""
    return lambda objects: bogus_paths(objects[name])[which]


# Each row: (what, the object's name or a function of {name: path} giving a path, interface,
# member, signature, args, what the reply must be). The objects' numbers are those the program
# hands out as the tree is walked.
BAD_CALLS = [
    *[(f"DoAction with {what} -> InvalidArgs", "SUBMIT", ACTION, "DoAction", signature, args, error(INVALID_ARGS))
      for what, signature, args in [
          ("a string", "s", ["zero"]), ("no argument", "", []), ("a boolean", "b", [True]),
          ("a uint32", "u", [0]), ("a double", "d", [0.0]), ("an int64", "x", [0]),
          ("a struct", "(ii)", [(0, 0)]), ("an extra argument", "ii", [0, 0])]],
    ("GrabFocus with an argument -> InvalidArgs", "SUBMIT", COMPONENT, "GrabFocus", "i", [0], error(INVALID_ARGS)),
    ("GetChildAtIndex with a string -> InvalidArgs", "Preset", ACCESSIBLE, "GetChildAtIndex", "s", ["0"], error(INVALID_ARGS)),
    ("Action.GetName with a string -> InvalidArgs", "SUBMIT", ACTION, "GetName", "s", ["0"], error(INVALID_ARGS)),
    ("Text.GetText with one offset -> InvalidArgs", "CH1 mode", TEXT, "GetText", "i", [0], error(INVALID_ARGS)),
    ("IsChildSelected with a string -> InvalidArgs", "Preset", SELECTION, "IsChildSelected", "s", ["0"], error(INVALID_ARGS)),
    ("SelectChild with a uint32 -> InvalidArgs", "CH1 mode", SELECTION, "SelectChild", "u", [1], error(INVALID_ARGS)),
    ("Properties.Get with one argument -> InvalidArgs", "SUBMIT", PROPERTIES, "Get", "s", [ACCESSIBLE], error(INVALID_ARGS)),
    ("Properties.Set with no variant -> InvalidArgs", ROOT, PROPERTIES, "Set", "sss", [APPLICATION, "Id", "7"], error(INVALID_ARGS)),
    ("Properties.Set of Id with a string -> InvalidArgs", ROOT, PROPERTIES, "Set", "ssv",
     [APPLICATION, "Id", dbus_wire.Variant("s", "7")], error(INVALID_ARGS)),

    *[(f"DoAction on .../{what} -> UnknownObject", bogus("SUBMIT", which), ACTION, "DoAction", "i", [0], error(UNKNOWN_OBJECT))
      for what, which in [("0<SUBMIT>", 0), ("<SUBMIT>abc", 1), ("<SUBMIT + 2^32>", 2)]],
    ("GetRoleName on .../<CH1 mode>_1_5 -> UnknownObject", bogus("CH1 mode", 3), ACCESSIBLE, "GetRoleName", "", [], error(UNKNOWN_OBJECT)),
    ("GetRoleName on .../<CH1 mode>_ -> UnknownObject", bogus("CH1 mode", 4), ACCESSIBLE, "GetRoleName", "", [], error(UNKNOWN_OBJECT)),
    ("GetRoleName on .../<CH1 mode>_2 (no third item) -> UnknownObject", lambda objects: objects["CH1 mode"] + "_2",
     ACCESSIBLE, "GetRoleName", "", [], error(UNKNOWN_OBJECT)),
    ("GetRoleName on .../99 -> UnknownObject", lambda objects: PREFIX + "99", ACCESSIBLE, "GetRoleName", "", [], error(UNKNOWN_OBJECT)),

    *[(f"Set {interface.split('.')[-1]}.{name} -> PropertyReadOnly", OBJECT_WITH[interface], PROPERTIES, "Set", "ssv",
       [interface, name, dbus_wire.Variant(signature, A_VALUE[signature])], error(READ_ONLY))
      for interface, properties in ATSPI_PROPERTIES.items() if interface in OBJECT_WITH
      for name, (signature, writable) in properties.items() if not writable],
    ("Set Application.Id where there is no application -> an error", "SUBMIT", PROPERTIES, "Set", "ssv",
     [APPLICATION, "Id", dbus_wire.Variant("i", 7)], refused),

    ("IsChildSelected(-1) -> false", "Preset", SELECTION, "IsChildSelected", "i", [-1], returns(False)),
    ("IsChildSelected(2), past the last item -> false", "CH1 mode", SELECTION, "IsChildSelected", "i", [2], returns(False)),
    ("SelectChild(-1) -> false", "CH1 mode", SELECTION, "SelectChild", "i", [-1], returns(False)),
    ("SelectChild(2) -> false", "CH1 mode", SELECTION, "SelectChild", "i", [2], returns(False)),
    ("DoAction(1), past the only action -> false", "SUBMIT", ACTION, "DoAction", "i", [1], returns(False)),
    ("DoAction(-1) -> false", "SUBMIT", ACTION, "DoAction", "i", [-1], returns(False)),
    ("DoAction(2^31 - 1) -> false", "SUBMIT", ACTION, "DoAction", "i", [2 ** 31 - 1], returns(False)),
    ("Action.GetName(1) -> an error or nothing", "SUBMIT", ACTION, "GetName", "i", [1], error_or_empty),
    ("GetChildAtIndex(-1) -> an error or no object", "Preset", ACCESSIBLE, "GetChildAtIndex", "i", [-1], error_or_null),
    ("GetChildAtIndex(2) -> an error or no object", "Preset", ACCESSIBLE, "GetChildAtIndex", "i", [2], error_or_null),

    ("a method no interface has -> UnknownMethod", "SUBMIT", ACTION, "Explode", "", [], error(UNKNOWN_METHOD)),
]

INTERFACES_EVERY_OBJECT_HAS = {"org.freedesktop.DBus.Introspectable", PROPERTIES, ACCESSIBLE}


def object_paths(client):
    """{name: path} of the window's named objects, and the root as ROOT."""
    return {**{name: path for path, _role, name in client.walk() if name}, ROOT: ROOT}


def row_path(target, objects):
    return target(objects) if callable(target) else objects[target]


class ErrorTableTest(DesktopSuite, unittest.TestCase):
    def start_walked(self):
        app = self.start(ports=[PORT])
        client = RawAtspi(app.process)
        self.addCleanup(client.close)
        return app, client

    def test_each_bad_call_gets_its_answer_and_presses_nothing(self):
        app, client = self.start_walked()
        objects = object_paths(client)
        # CH1 set to CD/LINE makes Preset CUSTOM, with no item selected: where a bad index once
        # matched "none".
        self.assertTrue(client.value(objects["CH1 mode"], SELECTION, "SelectChild", "i", [1]))
        poll("Preset showing CUSTOM",
             lambda: client.value(objects["Preset"], PROPERTIES, "Get", "ss", [SELECTION, "NSelectedChildren"]).value == 0)
        for what, target, interface, member, signature, args, expected in BAD_CALLS:
            with self.subTest(what):
                reply = client.call(row_path(target, objects), interface, member, signature, args)
                self.assertTrue(expected(reply), f"got {reply}")
        self.assertEqual(len(client.windows()), 1, "no box came up")
        self.assertEqual(app.sent_messages(), [], "nothing was sent")

        # The real press still works.
        self.assertTrue(client.value(objects["SUBMIT"], ACTION, "DoAction", "i", [0]))
        poll("four messages", lambda: len(app.sent_messages()) == 4)
        self.assertTrue(client.value(client.wait_for_box(), ACTION, "DoAction", "i", [0]))
        client.wait_for_no_box()
        self.assertEqual(app.sent_messages(), [with_mode(MESSAGES[0], 1), *MESSAGES[1:]])
        app.quit()
        quiet_exit(self, app)

    def test_introspect_lists_each_objects_interfaces(self):
        app, client = self.start_walked()
        wrong = {}
        for path, role, name in client.walk():
            xml = client.value(path, "org.freedesktop.DBus.Introspectable", "Introspect")
            described = {i.get("name"): i for i in ElementTree.fromstring(xml).iter("interface")}
            interfaces = set(client.value(path, ACCESSIBLE, "GetInterfaces")) | INTERFACES_EVERY_OBJECT_HAS
            missing = sorted(interfaces - set(described))
            # Each with its methods and the arguments AT-SPI gives them, as a generic tool needs them.
            for interface in sorted(interfaces & set(described) & set(METHODS)):
                methods = {m.get("name"): "".join(a.get("type") for a in m.iter("arg") if a.get("direction", "in") == "in")
                           for m in described[interface].iter("method")}
                if METHODS[interface] and not methods:
                    missing.append(f"{interface}'s methods")
                missing += [f"{interface}.{name}({arguments}), not ({METHODS[interface][name]})"
                            for name, arguments in sorted(methods.items())
                            if name in METHODS[interface] and METHODS[interface][name] != arguments]
            if missing:
                wrong[f"{path} ({role} {name!r})"] = missing
        self.assertEqual(wrong, {}, "what Introspect leaves out")
        app.quit()
        quiet_exit(self, app)

if __name__ == "__main__":
    unittest.main()
