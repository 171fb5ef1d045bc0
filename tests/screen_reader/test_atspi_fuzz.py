"""The program against a hostile client of the accessibility bus, on the ASan+UBSan build: presses
racing a closing box, two presses in one write, the bad calls of test_atspi_errors.py all written
at once (that suite makes them one by one, on this build too), and random calls built from AT-SPI's method signatures. Each case checks that the program stays alive and
answers every call within a second, that the mixer got exactly four messages for each press that
went through (one for two presses together) and nothing else, and that no sanitizer reported
anything (reports go to a log file per process, read at the end).

The random choices come from one seed, printed; CHANMODE_FUZZ_SEED=<seed> replays them, and
CHANMODE_FUZZ_CALLS=<n> stops after as many random calls as the failed run made (else they run for
CHANMODE_FUZZ_SECONDS, 20 by default). Runs in a D-Bus session of its own (in-bus-session.sh)."""

import collections
import glob
import hashlib
import math
import os
import random
import shutil
import sys
import tempfile
import time
import unittest

import dbus_wire
from atspi_methods import METHODS, PROPERTIES
from desktop import MESSAGES, SLOWDOWN, DesktopSuite, quiet_exit
from raw_atspi import ACCESSIBLE, PREFIX, PROPERTIES as DBUS_PROPERTIES, RawAtspi, bogus_paths, object_id
from test_atspi_errors import ACTION, BAD_CALLS, COMPONENT, PORT, object_paths, row_path

SEED = int(os.environ.get("CHANMODE_FUZZ_SEED") or random.SystemRandom().randrange(2 ** 32))
RANDOM_SECONDS = float(os.environ.get("CHANMODE_FUZZ_SECONDS", "20"))
# Writes of presses on a box's OK while it closes; 12 crashed the backend of before, 11 times in 11.
BATCHES_A_BOX = 12
RANDOM_CALLS = int(os.environ.get("CHANMODE_FUZZ_CALLS", "0"))
print(f"\nfuzz seed {SEED} (CHANMODE_FUZZ_SEED={SEED} replays it)", file=sys.stderr)


class FuzzTest(DesktopSuite, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.random = random.Random(f"{SEED} {self.id()}")
        self.reports = tempfile.mkdtemp(prefix="chanmode-sanitizer-")
        self.addCleanup(shutil.rmtree, self.reports, True)

    def start_walked(self):
        env = {f"{kind}_OPTIONS": ":".join(filter(None, [os.environ.get(f"{kind}_OPTIONS"), f"log_path={self.reports}/{kind.lower()}"]))
               for kind in ("ASAN", "UBSAN")}
        self.app = self.start(ports=[PORT], env=env)
        self.client = RawAtspi(self.app.process)
        self.addCleanup(self.client.close)
        self.addCleanup(self.show_reports)
        self.objects = object_paths(self.client)
        self.submissions = 0

    def press(self, path):
        """DoAction(0): whether it was accepted."""
        return self.client.value(path, ACTION, "DoAction", "i", [0])

    def dismiss_box(self):
        self.assertTrue(self.press(self.client.wait_for_box()))
        self.client.wait_for_no_box()

    def sanitizer_reports(self):
        text = ""
        for path in sorted(glob.glob(os.path.join(self.reports, "*"))):
            with open(path, errors="replace") as f:
                text += f"{path}:\n{f.read()}\n"
        return text

    def show_reports(self):
        """On the way out, whatever a sanitizer wrote, for a run that failed before finish()."""
        reports = self.sanitizer_reports()
        if reports:
            print(reports, file=sys.stderr)

    def alive(self):
        if self.app.process.poll() is not None:
            self.fail(f"the program ended with {self.app.process.returncode}\n{self.sanitizer_reports()}")

    def finish(self):
        """The mixer got four messages per submission and nothing else; the program quits
        cleanly (LeakSanitizer runs then) and no sanitizer wrote a report."""
        self.alive()
        time.sleep(0.2 * SLOWDOWN)  # a stray press would be sending by now
        self.assertEqual(self.app.sent_messages(), MESSAGES * self.submissions,
                         f"four messages for each of the {self.submissions} presses that went through")
        self.app.quit()
        quiet_exit(self, self.app)
        self.assertEqual(self.sanitizer_reports(), "")
        print(f"{self.client.calls} calls, slowest answer {1000 * self.client.slowest:.0f} ms", file=sys.stderr)

    def test_presses_on_the_box_while_it_closes(self):
        # Each batch: DoAction and GrabFocus, 4 to 10 times, on OK in one write; the first
        # DoAction closes the box, and what comes after it must not reach the gone button.
        self.start_walked()
        for round in range(8):
            self.assertTrue(self.press(self.objects["SUBMIT"]), f"SUBMIT in round {round}")
            self.submissions += 1
            ok = self.client.wait_for_box()
            # Batch after batch, none waiting for the replies: whenever the box's modal loop
            # ends, calls answered while it was up are still waiting to run.
            self.client.batches([[(ok, ACTION, "DoAction", "i", [0]), (ok, COMPONENT, "GrabFocus")] * self.random.randint(4, 10)
                                 for _ in range(BATCHES_A_BOX)], pause=self.random.uniform(0.001, 0.01))
            self.client.wait_for_no_box()
            self.alive()
        self.finish()

    def test_two_presses_in_one_write_submit_once(self):
        # The reply goes before the press runs (SUBMIT waits in its box), so both presses may be
        # answered true; what counts is what reaches the mixer and the screen.
        self.start_walked()
        for round in range(4):
            replies = self.client.batch([(self.objects["SUBMIT"], ACTION, "DoAction", "i", [0])] * 2)
            self.assertIn(True, [r.values == [True] for r in replies], f"round {round}: {replies}")
            ok = self.client.wait_for_box()
            # A second press would run in the box's loop as soon as it is up: its first message
            # goes out at once.
            time.sleep(0.25 * SLOWDOWN)
            self.assertEqual((len(self.app.sent_messages()), len(self.client.windows()) - 1), (4 * (round + 1), 1),
                             f"round {round}: messages sent in all, and boxes up, after two presses in one write ({replies})")
            self.submissions += 1
            self.assertTrue(self.press(ok))
            self.client.wait_for_no_box()
            self.alive()
        self.finish()

    def test_bad_calls_all_in_one_write(self):
        self.start_walked()
        calls = [(row_path(target, self.objects), interface, member, signature, args)
                 for _what, target, interface, member, signature, args, _expected in BAD_CALLS]
        for _ in range(3):
            self.client.batch(calls)
        self.alive()
        self.assertEqual(len(self.client.windows()), 1, "no box came up")
        # SUBMIT still works.
        self.assertTrue(self.press(self.objects["SUBMIT"]))
        self.submissions += 1
        self.dismiss_box()
        self.finish()

    def test_random_calls_from_the_method_signatures(self):
        self.start_walked()
        interfaces = {path: self.client.value(path, ACCESSIBLE, "GetInterfaces")
                      for path, _role, _name in self.client.walk()}
        calls = RandomCalls(self.random, self.objects, interfaces)
        resident = [resident_kib(self.app.process.pid)]
        answers = collections.Counter()
        digest = hashlib.sha256()
        print(f"random calls for {RANDOM_CALLS or RANDOM_SECONDS} {'calls' if RANDOM_CALLS else 's'}", file=sys.stderr)
        end = time.monotonic() + RANDOM_SECONDS
        made = 0
        while (made < RANDOM_CALLS) if RANDOM_CALLS else (time.monotonic() < end):
            batch = [calls.one() for _ in range(self.random.randint(1, 24))]
            if RANDOM_CALLS:
                batch = batch[:RANDOM_CALLS - made]
            digest.update(repr(batch).encode())
            answers.update(r.error or "a return" for r in self.client.batch([calls.resolve(call) for call in batch]))
            made += len(batch)
            self.alive()
        resident.append(resident_kib(self.app.process.pid))
        print(f"{made} random calls (CHANMODE_FUZZ_CALLS={made} with the seed replays them); answers: "
              + ", ".join(f"{name.split('.')[-1]} {n}" for name, n in answers.most_common())
              + f"; resident {resident[0]} -> {resident[1]} KiB; calls' digest {digest.hexdigest()[:16]}", file=sys.stderr)
        # None may have pressed anything: a list may be open, or a box up, which would show.
        self.dismiss_menus()
        self.assertEqual(len(self.client.windows()), 1, "no box came up")
        self.finish()

    def dismiss_menus(self):
        """Closes a drop-down the random calls left open, with Escape, as a user would."""
        for _ in range(3):
            if self.app.desktop.windows(pid=self.app.process.pid) == [self.app.window]:
                return
            self.app.desktop.key("Escape")
            time.sleep(0.3 * SLOWDOWN)
        self.assertEqual(self.app.desktop.windows(pid=self.app.process.pid), [self.app.window], "the lists closed")


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(next(line for line in f if line.startswith("VmRSS:")).split()[1])


# Values a hostile client likes: edges, signs, not-a-numbers, long and odd strings.
INTS = [0, 1, -1, 2, 3, 16, 255, 65536, -2 ** 31, 2 ** 31 - 1]
UINTS = [0, 1, 2, 3, 4, 7, 255, 2 ** 31, 2 ** 32 - 1]
DOUBLES = [0.0, -0.0, 0.5, 1.0, -1.0, 1e308, -1e308, math.inf, -math.inf, math.nan, 5e-324]
STRINGS = ["", "click", "Name", "toolkit", "org.a11y.atspi.Accessible", "PHONO", "\u00fc\u20ac\U0001F600",
           "%s%n%x", "\t\r\n", "a" * 300]
EXTRA_TYPES = ["y", "b", "n", "q", "i", "u", "x", "t", "d", "s", "o", "g", "v", "(ii)", "as", "a{sv}", "(so)"]


class RandomCalls:
    """Calls drawn from AT-SPI's methods and properties on the program's objects and on paths near
    them, mostly with the right arguments, sometimes with wrong ones. Never an action on SUBMIT or
    QUIT (a press is a race case of its own; QUIT ends the program), by any path.

    The program numbers its objects in the order clients first meet them, which varies from run to
    run; so the draws name objects by their place in the tree ("#3", "#3 bogus 1"), and only
    resolve() turns them into this run's paths. The same seed draws the same calls."""

    def __init__(self, rng, objects, interfaces):
        """objects: {name: path}; interfaces: {path: the interfaces it says it has} of every object,
        in the tree's order."""
        self.rng = rng
        never = {object_id(objects["SUBMIT"]), object_id(objects["QUIT"])}
        self.paths = {f"#{i}": path for i, path in enumerate(interfaces)}
        self.interfaces_of = {label: interfaces[path] for label, path in self.paths.items()}
        self.safe = [label for label, path in self.paths.items() if object_id(path) not in never]
        self.unsafe = [label for label, path in self.paths.items() if object_id(path) in never]
        for label in self.safe:
            if object_id(self.paths[label]) is not None:
                for n, path in enumerate(bogus_paths(self.paths[label])):
                    self.paths[f"{label} bogus {n}"] = path
        self.paths.update({p: p for p in (PREFIX + "99", "/org/a11y/atspi/cache", "/org/a11y/atspi/null", "/")})
        self.bogus = [label for label in self.paths if label not in self.interfaces_of]
        self.interfaces = sorted(METHODS)

    def resolve(self, call):
        """A drawn call with this run's paths, in its target and its object-path arguments."""
        label, interface, member, signature, args = call
        args = [self._resolved(t, v) for t, v in zip(dbus_wire.split_signature(signature), args)]
        return self.paths[label], interface, member, signature, args

    def _resolved(self, t, v):
        if t == "o":
            return self.paths[v]
        if t[0] == "(":
            return tuple(self._resolved(m, x) for m, x in zip(dbus_wire.split_signature(t[1:-1]), v))
        if t[0] == "a" and t[1] != "{":
            return [self._resolved(t[1:], x) for x in v]
        if t[0] == "a":
            key, item = dbus_wire.split_signature(t[2:-1])
            return [(self._resolved(key, k), self._resolved(item, x)) for k, x in v]
        if t == "v":
            return dbus_wire.Variant(v.signature, self._resolved(v.signature, v.value))
        return v

    def one(self):
        r = self.rng
        pick = r.random()
        if pick < 0.8:
            label = r.choice(self.safe)
        elif pick < 0.95:
            label = r.choice(self.bogus)
        else:
            label = r.choice(self.unsafe)
        # Mostly what the object has, and the D-Bus interfaces, and now and then anything.
        own = [i for i in self.interfaces_of.get(label, self.interfaces) if i in METHODS] + [DBUS_PROPERTIES]
        interface = r.choice(own if r.random() < 0.85 else self.interfaces)
        member = r.choice(sorted(METHODS[interface]) or ["Nothing"])
        signature = METHODS[interface].get(member, "")
        if interface == DBUS_PROPERTIES and r.random() < 0.8:
            signature, args = self.property_call(member)
        else:
            if r.random() < 0.15:
                signature = "".join(r.choice(EXTRA_TYPES) for _ in range(r.randint(0, 3)))
            args = [self.value(t) for t in dbus_wire.split_signature(signature)]
        if interface == ACTION and member == "DoAction" and label in self.unsafe:
            label = r.choice(self.safe)
        return label, interface, member, signature, args

    def property_call(self, member):
        r = self.rng
        interface = r.choice(sorted(PROPERTIES))
        name, (signature, _writable) = r.choice(sorted(PROPERTIES[interface].items()))
        if member == "Get":
            return "ss", [interface, name]
        if member == "GetAll":
            return "s", [interface]
        # A value of the property's type, or of another.
        kind = signature if r.random() < 0.7 else r.choice(EXTRA_TYPES)
        return "ssv", [interface, name, dbus_wire.Variant(kind, self.value(kind))]

    def value(self, t):
        r = self.rng
        c = t[0]
        if c == "y":
            return r.randrange(256)
        if c == "b":
            return r.random() < 0.5
        if c in "nq":
            return r.randrange(-2 ** 15, 2 ** 15) if c == "n" else r.randrange(2 ** 16)
        if c == "i":
            return r.choice(INTS) if r.random() < 0.7 else r.randrange(-2 ** 31, 2 ** 31)
        if c == "u":
            return r.choice(UINTS) if r.random() < 0.7 else r.randrange(2 ** 32)
        if c == "x":
            return r.randrange(-2 ** 63, 2 ** 63)
        if c == "t":
            return r.randrange(2 ** 64)
        if c == "d":
            return r.choice(DOUBLES) if r.random() < 0.7 else r.uniform(-1e6, 1e6)
        if c == "s":
            return r.choice(STRINGS) if r.random() < 0.9 else "x" * r.randrange(100000)
        if c == "o":
            return r.choice(self.safe + self.bogus)  # a label, resolved later
        if c == "g":
            return r.choice(EXTRA_TYPES[:13])
        if c == "v":
            inner = r.choice(EXTRA_TYPES)
            return dbus_wire.Variant(inner, self.value(inner))
        if c == "(":
            return tuple(self.value(m) for m in dbus_wire.split_signature(t[1:-1]))
        if c == "a":
            element = t[1:]
            if element[0] == "{":
                key, item = dbus_wire.split_signature(element[1:-1])
                return [(self.value(key), self.value(item)) for _ in range(r.randint(0, 3))]
            return [self.value(element) for _ in range(r.randint(0, 3))]
        raise ValueError(t)


if __name__ == "__main__":
    unittest.main()
