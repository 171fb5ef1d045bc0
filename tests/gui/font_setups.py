"""The fonts a Linux machine may have, as three ways to start a program: with this machine's fonts,
with a desktop's 1,900 more (Debian's font packages unpacked into a user's font folder by
tools/fetch-desktop-fonts.sh), and with no font at all (the system's font folder hidden behind an
empty one, in a private mount namespace of the program's own). The GUI tests and the benchmark both
start the program in each."""

import os
import subprocess
import tempfile
from dataclasses import dataclass, field

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DESKTOP_FONTS = os.path.join(ROOT, "build", "desktop-fonts", "share")
SYSTEM_FONTS = "/usr/share/fonts"


@dataclass
class FontSetup:
    name: str
    launcher: list = field(default_factory=list)  # execs the program in its place
    env: dict = field(default_factory=dict)


def font_files(setup, folder):
    """How many files the program would find in a font folder when started in this setup."""
    out = subprocess.run([*setup.launcher, "find", folder, "-type", "f"], capture_output=True, text=True)
    if out.returncode != 0 and os.path.isdir(folder):
        raise RuntimeError(f"cannot start a program in the setup '{setup.name}': {out.stderr.strip()}")
    return len(out.stdout.splitlines())


def font_setups():
    """The three setups, each checked to be what it says; fetches the desktop's fonts on first use."""
    subprocess.run([os.path.join(ROOT, "tools", "fetch-desktop-fonts.sh")], check=True)
    empty = os.path.join(tempfile.gettempdir(), "chanmode-no-fonts")  # only ever mounted, never written
    os.makedirs(empty, exist_ok=True)
    # As root a mount namespace is all it takes; otherwise a user namespace must allow the mount.
    unshare = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-r", "-m"]
    setups = [
        FontSetup("this machine's fonts"),
        # JUCE and fontconfig read a user's fonts from $XDG_DATA_HOME/fonts as well.
        FontSetup("1,900 more font files", env={"XDG_DATA_HOME": DESKTOP_FONTS}),
        FontSetup("no font at all", [*unshare, "sh", "-c", 'mount --bind "$0" "$1" && shift && exec "$@"', empty, SYSTEM_FONTS]
                  if os.path.isdir(SYSTEM_FONTS) else []),
    ]
    desktop = font_files(setups[0], os.path.join(DESKTOP_FONTS, "fonts"))
    hidden = font_files(setups[2], SYSTEM_FONTS)
    if desktop < 1500 or hidden != 0:
        raise RuntimeError(f"font setups are not what they say: {desktop} files in the desktop's set, {hidden} left in {SYSTEM_FONTS}")
    return setups
