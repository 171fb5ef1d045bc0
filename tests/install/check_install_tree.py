"""`cmake --install --strip` into a DESTDIR gives exactly the files a desktop needs, and they point at
each other: the desktop entry's Exec and Icon name the installed program and icons, the metainfo
names the desktop entry, each icon is as large as its folder says.

Environment (set by CTest): CHANMODE_BUILD_DIR, the configured and built tree; CHANMODE_VERSION;
CMAKE_COMMAND, the cmake that configured it.
"""

import configparser
import gzip
import os
import re
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

BUILD_DIR = os.environ.get("CHANMODE_BUILD_DIR", "")
VERSION = os.environ.get("CHANMODE_VERSION", "")
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")

APP_ID = "org.chanmode.Chanmode"
ICON_SIZES = (16, 32, 48, 128)
EXPECTED = {
    "usr/bin/chanmode": 0o755,
    f"usr/share/applications/{APP_ID}.desktop": 0o644,
    f"usr/share/metainfo/{APP_ID}.metainfo.xml": 0o644,
    f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg": 0o644,
    "usr/share/doc/chanmode/copyright": 0o644,
    "usr/share/doc/chanmode/changelog.gz": 0o644,
    "usr/share/man/man1/chanmode.1.gz": 0o644,
    **{f"usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png": 0o644 for s in ICON_SIZES},
}


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def elf_section_names(path):
    """Names of a 64-bit little-endian ELF file's sections."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:6] != b"\x7fELF\x02\x01":
        return None
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    names_at, = struct.unpack_from("<Q", data, shoff + shstrndx * shentsize + 0x18)
    names = []
    for i in range(shnum):
        name, = struct.unpack_from("<I", data, shoff + i * shentsize)
        start = names_at + name
        names.append(data[start:data.index(b"\0", start)].decode())
    return names


class InstallTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="chanmode-destdir-")
        cls.root = cls.tmp.name
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", "/usr", "--strip"],
                       env=dict(os.environ, DESTDIR=cls.root), check=True, stdout=subprocess.DEVNULL)
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(cls.path(f"usr/share/applications/{APP_ID}.desktop"), encoding="utf-8")
        cls.entry = entry["Desktop Entry"]
        cls.metainfo = ET.parse(cls.path(f"usr/share/metainfo/{APP_ID}.metainfo.xml")).getroot()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def path(cls, relative):
        return os.path.join(cls.root, relative)

    def test_installs_exactly_these_files_with_these_modes(self):
        found = {}
        for folder, _dirs, files in os.walk(self.root):
            for name in files:
                full = os.path.join(folder, name)
                found[os.path.relpath(full, self.root)] = os.stat(full).st_mode & 0o7777
        self.assertEqual({k: oct(v) for k, v in found.items()}, {k: oct(v) for k, v in EXPECTED.items()})

    def test_desktop_entry_starts_the_installed_program(self):
        command = self.entry["Exec"].split()
        self.assertEqual(len(command), 1, "the program takes no arguments, so no field codes either")
        self.assertIn(f"usr/bin/{command[0]}", EXPECTED)
        self.assertEqual(self.metainfo.findtext("provides/binary"), command[0])

    def test_program_is_stripped(self):
        sections = elf_section_names(self.path("usr/bin/chanmode"))
        self.assertIsNotNone(sections, "an x86-64 ELF file")
        self.assertIn(".text", sections)
        self.assertNotIn(".symtab", sections)
        self.assertFalse([s for s in sections if s.startswith(".debug")])

    def test_icon_name_finds_an_icon_of_each_size(self):
        icon = self.entry["Icon"]
        for size in ICON_SIZES:
            with self.subTest(size=size):
                self.assertEqual(png_size(self.path(f"usr/share/icons/hicolor/{size}x{size}/apps/{icon}.png")), (size, size))
        svg = ET.parse(self.path(f"usr/share/icons/hicolor/scalable/apps/{icon}.svg")).getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")

    def test_metainfo_names_this_desktop_entry_and_version(self):
        self.assertEqual(self.metainfo.findtext("id"), APP_ID)
        self.assertEqual(self.metainfo.findtext("launchable[@type='desktop-id']"), f"{APP_ID}.desktop")
        self.assertEqual([r.get("version") for r in self.metainfo.iter("release")][:1], [VERSION],
                         "the newest release listed is the project's version")

    def test_changelog_starts_with_this_version(self):
        with gzip.open(self.path("usr/share/doc/chanmode/changelog.gz"), "rt", encoding="utf-8") as f:
            first = f.readline()
        self.assertRegex(first, rf"^chanmode \({re.escape(VERSION)}\) ", "the newest entry is the project's version")

    def test_manual_page_names_the_program(self):
        # lexgrog reads the NAME section as man-db's index (and lintian) do.
        result = subprocess.run(["lexgrog", self.path("usr/share/man/man1/chanmode.1.gz")],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn('"chanmode - ', result.stdout)

    def test_appstream_accepts_the_installed_tree(self):
        # validate-tree also follows the metainfo to the desktop entry and the icons it names.
        result = subprocess.run(["appstreamcli", "validate-tree", "--no-net", self.path("usr")],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
