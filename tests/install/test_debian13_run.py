"""README's tools/run.sh on Debian 13, as a newcomer meets it: in a fresh Debian 13 (trixie) minbase
root made by debootstrap, with this project cloned into it (HEAD, so only committed work counts),
run.sh as root must see a later Debian, make its Debian 12 root inside (tools/debian12-root.sh),
install the build's packages there, build the program and show its window on the display it was given:
a private Xvfb with openbox here, its socket mounted in. The window is checked (title, 320 by 360) and
closed with Alt+F4, and run.sh must end with 0.

    python3 tests/install/test_debian13_run.py      (runs itself with sudo when not root)

debootstrap's trixie root is kept as build/debian13-run/trixie-minbase.tar and unpacked anew each
run (debian_root.DebianRoot); the Debian 12 root inside it is made anew by run.sh each run, and both
are removed at the end (every mount is in a namespace of the command's own, see
debian_root.in_namespace, so none outlives it). The .debs that apt and the inner debootstrap download are kept in build/debian13-run/debs/, so a
rerun downloads next to nothing.
It needs debootstrap (tools/install-deps.sh package) and the desktop tools of tools/install-deps.sh test.
"""

import os
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "gui"))
sys.dont_write_bytecode = True

from debian_root import DebianRoot, as_root, in_namespace  # noqa: E402
from desktop import Desktop, poll  # noqa: E402

WORK = os.path.join(REPO, "build", "debian13-run")
DEBS = os.path.join(WORK, "debs")
LOG = os.path.join(WORK, "run.log")
# Where the nested Debian 12 root keeps its downloads (CHANMODE_DEB_CACHE of tools/debian12-root.sh).
INNER_DEBS = "/var/cache/chanmode-debs"
# A bound for a fresh machine on 2 cores: apt's 283 MB and the build in the nested root.
RUN_SECONDS = 1800


def say(what, started):
    print(f"  {what}: {time.monotonic() - started:.1f} s", file=sys.stderr, flush=True)


def log_tail(lines=30):
    with open(LOG, errors="replace") as f:
        return "".join(f.readlines()[-lines:])


class Debian13RunTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name in ("debootstrap", "trixie-apt", "debian12"):
            os.makedirs(os.path.join(DEBS, name, "partial" if name == "trixie-apt" else ""), exist_ok=True)
        started = time.monotonic()
        # The trixie mirror is the one this machine's apt uses; debootstrap's trixie is kept,
        # unpacking it takes a few seconds, making it 25 s or more.
        cls.root = DebianRoot(WORK, release="trixie", debs=os.path.join(DEBS, "debootstrap"))
        cls.addClassCleanup(cls.root.__exit__, None, None, None)
        cls.root.__enter__()
        for folder in ("tmp/.X11-unix", INNER_DEBS.lstrip("/")):
            os.makedirs(cls.root.file(folder), exist_ok=True)
        os.chmod(cls.root.file("tmp/.X11-unix"), 0o1777)
        subprocess.run(["git", "-c", "safe.directory=*", "clone", "--quiet", "--no-hardlinks", REPO,
                        cls.root.file("src/chanmode")], check=True)
        say("Debian 13 root, the project cloned into it", started)

    def test_run_sh_builds_in_a_debian_12_root_and_shows_the_window(self):
        started = time.monotonic()
        with Desktop() as desktop, open(LOG, "w") as log:
            binds = [("/tmp/.X11-unix", "/tmp/.X11-unix", False), (f"{DEBS}/trixie-apt", "/var/cache/apt/archives", False),
                     (f"{DEBS}/debian12", INNER_DEBS, False)]
            argv = in_namespace(self.root.path, "cd /src/chanmode && exec tools/run.sh",
                                binds, [f"DISPLAY={desktop.env['DISPLAY']}", f"CHANMODE_DEB_CACHE={INNER_DEBS}"])
            run = subprocess.Popen(["timeout", str(RUN_SECONDS), *argv], stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
            try:
                window = poll("the Chanmode window, or run.sh's end", lambda: run.poll() is not None or self._window(desktop),
                              timeout=RUN_SECONDS, interval=0.5)
                self.assertIsNot(window, True, f"run.sh ended ({run.returncode}) with no window:\n{log_tail()}")
                say("run.sh to the window (Debian 12 root made, packages installed, built)", started)
                with open(LOG, errors="replace") as f:
                    self.assertIn("debian12-root: making a Debian 12 root", f.read())
                self.assertIn('= "Chanmode"', desktop.property(window, "WM_NAME"))
                self.assertEqual(desktop.geometry(window)[2:], (320, 360))
                desktop.run("xdotool", "windowactivate", "--sync", str(window), "key", "alt+F4")
                run.wait(timeout=30)
                self.assertEqual(run.returncode, 0, log_tail())
            finally:
                if run.poll() is None:
                    os.killpg(run.pid, signal.SIGKILL)
                    run.wait()

    @staticmethod
    def _window(desktop):
        for window in desktop.windows(name="^Chanmode$"):
            try:
                if desktop.frame_extents(window)[2] > 0:
                    return window
            except (AssertionError, IndexError):
                pass
        return None


if __name__ == "__main__":
    as_root()
    unittest.main(verbosity=2)
