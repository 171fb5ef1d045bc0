"""The .deb on a new Debian 12 system, as a user meets it: apt installs it into a fresh minbase root
with its Depends taken from the archive, the installed /usr/bin/chanmode opens its window on an X
desktop (Xvfb and openbox on the host, their socket mounted into the root) and quits with 0, and
`apt-get purge` leaves the root's files as they were before the package came.

The root holds nothing but minbase and what the package's Depends pull in, so a library missing from
them shows up as a program that does not start, or draws no text.

    python3 tests/install/test_deb_install.py      (runs itself with sudo when not root)

It needs debootstrap (tools/install-deps.sh package) and the desktop tools of tools/install-deps.sh test.

Environment: CHANMODE_DEB, the package (default: the newest build/packages/chanmode_*_amd64.deb).
"""

import glob
import os
import shlex
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "gui"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree, as the CTest-run tests

from debian_root import DebianRoot, as_root  # noqa: E402
from desktop import CHANNEL_COMBOS, Chanmode, Desktop, combo_text_area, has_text, poll  # noqa: E402

APP_ID = "org.chanmode.Chanmode"
PACKAGE_FILES = {
    "usr/bin/chanmode",
    f"usr/share/applications/{APP_ID}.desktop",
    f"usr/share/metainfo/{APP_ID}.metainfo.xml",
    f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    *(f"usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in (16, 32, 48, 128)),
    "usr/share/doc/chanmode/copyright",
    "usr/share/doc/chanmode/changelog.gz",
    "usr/share/man/man1/chanmode.1.gz",
}
# An empty folder in every Debian root, so mounting the package there adds nothing to the root.
MOUNTED = "/mnt"


def package_path():
    if os.environ.get("CHANMODE_DEB"):
        return os.path.abspath(os.environ["CHANMODE_DEB"])
    debs = sorted(glob.glob(os.path.join(REPO, "build", "packages", "chanmode_*_amd64.deb")), key=os.path.getmtime)
    if not debs:
        raise unittest.SkipTest("no build/packages/chanmode_*_amd64.deb: run tools/build-deb.sh first")
    return debs[-1]


def say(what, started):
    print(f"  {what}: {time.monotonic() - started:.1f} s", file=sys.stderr, flush=True)


class DebInstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = package_path()
        cls.deb_binds = [(os.path.dirname(cls.deb), MOUNTED, True)]
        cls.deb_inside = f"{MOUNTED}/{os.path.basename(cls.deb)}"
        depends = subprocess.run(["dpkg-deb", "--field", cls.deb, "Depends"], capture_output=True, text=True,
                                 check=True).stdout.strip()

        started = time.monotonic()
        cls.root = DebianRoot(os.path.join(REPO, "build", "install-test"))
        cls.addClassCleanup(cls.root.__exit__, None, None, None)
        cls.root.__enter__()
        # Where the X server's socket is mounted; a desktop system has the folder anyway.
        os.makedirs(cls.root.file("tmp/.X11-unix"), mode=0o1777, exist_ok=True)
        os.chmod(cls.root.file("tmp/.X11-unix"), 0o1777)
        say("fresh Debian root by debootstrap" if cls.root.made_fresh else "Debian root from the cache", started)

        started = time.monotonic()
        cls.root.run("apt-get update -q")
        minbase = cls.root.files()
        # apt resolves the package's own Depends line against the archive, and installs them first, so
        # that what the package itself adds and leaves behind can be told apart from its dependencies.
        cls.root.run(f"apt-get satisfy -y -q --no-install-recommends {shlex.quote(depends)}")
        cls.before = cls.root.files()
        added = cls.before - minbase
        downloaded = {p for p in added if p.startswith("var/cache/apt/")}
        say(f"dependencies ({cls.root.size(added - downloaded) // 1024} KiB installed, "
            f"{cls.root.size(downloaded) // 1024} KiB downloaded)", started)

        started = time.monotonic()
        cls.install_log = cls.root.run(f"apt-get install -y -q --no-install-recommends {cls.deb_inside}",
                                       cls.deb_binds)
        cls.installed = cls.root.files()
        say("apt-get install of the .deb", started)

    def run_program(self, close):
        """Starts the installed program on a new desktop, checks its window, and closes it with close."""
        with Desktop() as desktop:
            display = desktop.env["DISPLAY"]
            argv = self.root.command("exec /usr/bin/chanmode", [("/tmp/.X11-unix", "/tmp/.X11-unix", False)],
                                     [f"DISPLAY={display}"])
            app = Chanmode(desktop, binary=argv[0], args=argv[1:])
            try:
                self.assertIn('= "Chanmode"', desktop.property(app.window, "WM_NAME"))
                # The desktop entry's StartupWMClass ties the running window to the menu entry.
                self.assertIn('"Chanmode"', desktop.property(app.window, "WM_CLASS"))
                # The root has no font: the texts are drawn with the program's own face.
                poll("channel texts", lambda: all(has_text(app.view(), combo_text_area(c)) for c in CHANNEL_COMBOS))
                close(app)
                self.assertEqual(app.wait_exit(), 0, app.stderr)
            finally:
                app.cleanup()

    def test_apt_adds_the_package_alone_with_the_files_a_desktop_needs(self):
        self.assertRegex(self.install_log, r"\b0 upgraded, 1 newly installed, 0 to remove",
                         "every dependency was already there from the package's own Depends")
        added = {p for p in self.installed - self.before if not p.endswith("/")}
        self.assertEqual({p for p in added if not p.startswith("var/lib/dpkg/info/")}, PACKAGE_FILES)

    def test_installed_program_opens_its_window_and_quits_with_0(self):
        started = time.monotonic()
        self.run_program(lambda app: app.close_with_alt_f4())
        say("program run, closed by the window manager", started)

    def test_purge_leaves_the_root_as_it_was(self):
        # Runs last (tests run in name order), and starts the program once more itself, so that anything
        # it wrote of its own would show up too, whichever tests ran before.
        self.run_program(lambda app: app.quit())

        started = time.monotonic()
        self.root.run("apt-get purge -y -q chanmode")
        say("apt-get purge", started)
        after = self.root.files()
        self.assertEqual(sorted(after - self.before), [], "left behind")
        self.assertEqual(sorted(self.before - after), [], "removed though the package did not bring it")


if __name__ == "__main__":
    as_root(preserve=["CHANMODE_DEB"])
    unittest.main(verbosity=2)
