"""The Windows build's dependencies step as a normal user runs it on a new Debian system: in a fresh
minbase root (tests/install/debian_root.py), with the checkout mounted read-only, a user with sudo runs
tools/install-deps.sh mingw and tools/build-mingw-deps.sh to the end (apt through sudo, the deb-src
entries written through sudo, libpng and libjpeg built from Debian's sources), and a user on a
system without sudo is stopped at once by tools/install-deps.sh windows, told what to run as root.

The Wine half of the windows stage (wine32 and its i386 libraries, about 10 times the download) is left
out: it goes through the same as_root as the MinGW packages. Downloaded packages are kept in
build/install-test/apt-archives for the next run.

    python3 tests/install/test_windows_deps_as_user.py      (runs itself with sudo when not root)
"""

import os
import shlex
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.dont_write_bytecode = True

from debian_root import DebianRoot, as_root  # noqa: E402

CHECKOUT = "/src/chanmode"
PREFIX = "/home/dev/mingw-deps"


def say(what, started):
    print(f"  {what}: {time.monotonic() - started:.1f} s", file=sys.stderr, flush=True)


class WindowsDepsAsUserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        started = time.monotonic()
        cache = os.path.join(REPO, "build", "install-test")
        cls.archives = os.path.join(cache, "apt-archives")
        os.makedirs(os.path.join(cls.archives, "partial"), exist_ok=True)
        cls.root = DebianRoot(cache)
        cls.addClassCleanup(cls.timed, "root removed", cls.root.__exit__, None, None, None)
        cls.root.__enter__()
        os.makedirs(cls.root.file(CHECKOUT.lstrip("/")))
        cls.binds = [(REPO, CHECKOUT, True), (cls.archives, "/var/cache/apt/archives", False)]
        say("fresh Debian root by debootstrap" if cls.root.made_fresh else "Debian root from the cache", started)

        cls.root.run("useradd --create-home --shell /bin/bash dev")
        # A throwaway root: dpkg need not sync each file it unpacks to disk, as Debian's build chroots do.
        cls.root.run("echo force-unsafe-io >/etc/dpkg/dpkg.cfg.d/unsafe-io")
        # Before sudo is installed: the system a user without sudo has.
        cls.without_sudo = cls.as_user("tools/install-deps.sh windows")

        started = time.monotonic()
        cls.root.run("apt-get update -q && apt-get install -y -q --no-install-recommends sudo", cls.binds)
        cls.root.run("echo 'dev ALL=(ALL) NOPASSWD: ALL' >/etc/sudoers.d/dev && chmod 0440 /etc/sudoers.d/dev")
        say("sudo installed", started)

    @staticmethod
    def timed(what, function, *args):
        started = time.monotonic()
        function(*args)
        say(what, started)

    @classmethod
    def as_user(cls, command):
        """(exit code, output) of a command line run by the user dev in the checkout, as from a login."""
        line = (f"exec setpriv --reuid=dev --regid=dev --init-groups env HOME=/home/dev USER=dev LOGNAME=dev "
                f"sh -c {shlex.quote(f'cd {CHECKOUT} && {command}')} 2>&1")
        result = subprocess.run(cls.root.command(line, cls.binds), capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr

    def test_a_user_without_sudo_is_told_at_once_what_to_run_as_root(self):
        code, out = self.without_sudo
        self.assertEqual(code, 1, out)
        self.assertEqual(out.splitlines(), [
            "install-deps: `dpkg --add-architecture i386` needs root, and sudo is not installed. Run this as root (su -):",
            f"    {CHECKOUT}/tools/install-deps.sh windows",
            "or have root install sudo and add you to its group (apt-get install sudo; adduser dev sudo)."])
        self.assertNotIn("i386", self.root.run("dpkg --print-foreign-architectures"), "nothing changed")

    def test_a_user_with_sudo_installs_and_builds_the_windows_libraries(self):
        started = time.monotonic()
        code, out = self.as_user("tools/install-deps.sh mingw")
        self.assertEqual(code, 0, out[-3000:])
        say("tools/install-deps.sh mingw", started)

        started = time.monotonic()
        code, out = self.as_user(f"tools/build-mingw-deps.sh {PREFIX}")
        self.assertEqual(code, 0, out[-3000:])
        say("tools/build-mingw-deps.sh", started)
        self.assertRegex(out, r"MinGW libraries built in /home/dev/mingw-deps: libjpeg-turbo_\S+ libpng1\.6_")
        for library in ("libpng16.a", "libjpeg.a"):
            self.assertTrue(os.path.isfile(self.root.file(f"{PREFIX.lstrip('/')}/lib/{library}")), library)
        # The prefix is the user's; the deb-src entries, written through sudo, root's.
        self.assertEqual(os.stat(self.root.file(PREFIX.lstrip("/"))).st_uid,
                         int(self.root.run("id -u dev").strip()))
        self.assertIn("deb-src", self.root.run("cat /etc/apt/sources.list.d/chanmode-src*"))


if __name__ == "__main__":
    as_root()
    unittest.main(verbosity=2)
