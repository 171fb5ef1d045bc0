"""The Windows installer as a user meets it, in one fresh prefix: installed silently, found in the Start
menu and in the list of installed programs, started from its shortcut, replaced by a newer version,
kept over an older one, and removed again without a trace. The installer comes from
tools/build-windows-installer.sh (CHANMODE_WINDOWS_MSI names another, such as a signed one, with
CHANMODE_WINDOWS_ZIP its zip); a missing one fails, as a release without one would. The versions
around it are built by the same script, around the zip's exe."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import uuid
import zipfile

from test_wine_zip import built_zip
from wine_desktop import MESSAGES, REPO, SUBMIT, WineSuite, quiet_exit

UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PRODUCTS = r"HKCU\Software\Microsoft\Installer\Products"
FILES = {"Chanmode.exe", "LICENSE.txt", "README.txt", "THIRD-PARTY-NOTICES.txt"}
ICON = os.path.join(REPO, "win", "chanmode.ico")

# What Wine writes into the registry whenever a program first opens a window or an audio driver in a
# session: the display adapter, its modes and monitors, the audio endpoints, the services' counter, user32's
# session copy of the desktop settings.
GUI_START = re.compile(r"^\[HKEY_(LOCAL_MACHINE\\(Hardware\\DEVICEMAP\\VIDEO|System\\CurrentControlSet\\"
                       r"(Control\\DeviceClasses|Control\\Class|Control\\Video|Control\\ServiceCurrent|Enum|Hardware Profiles)|"
                       r"Software\\Microsoft\\Windows\\CurrentVersion\\MMDevices)|"
                       r"USERS\\[^\\]+\\Software\\Wine\\Temporary System Parameters)[\\\]]", re.I)
# The Windows Installer's own folders and keys, which it makes on first use and leaves empty: a key
# here is listed without values, and none is named after a product, component or upgrade code.
INSTALLER_FOLDERS = re.compile(r"^(windows/Installer|users/[^/]+/AppData/Roaming/Microsoft/Installer|users/[^/]+/Temp)/?$")
INSTALLER_KEYS = re.compile(r"^\[HKEY_[^\]]*\\Microsoft\\(Windows\\CurrentVersion\\)?Installer(\\[^\]]*)?\]$", re.I)
CODE = re.compile(r"[0-9A-F]{32}|\{[0-9A-F-]{36}\}", re.I)


def left_in_registry(line):
    return not GUI_START.match(line) and not (INSTALLER_KEYS.match(line) and not CODE.search(line))


def built_msi():
    named = os.environ.get("CHANMODE_WINDOWS_MSI")
    if named:
        return named
    return built_zip()[:-len(".zip")] + ".msi"


def build_installer(version, output, exe, drop_readme=False):
    """The installer of another version around the exe given, as the script builds it; without
    README.txt when asked, so that a file the new version no longer has shows whether the old one was
    removed."""
    subprocess.run([os.path.join(REPO, "tools", "build-windows-installer.sh"), "--version", version, "--output", output,
                    "--exe", exe], check=True, stdout=subprocess.DEVNULL)
    if drop_readme:
        subprocess.run(["msibuild", output, "-q", "DELETE FROM `File` WHERE `File` = 'ReadmeTxt'"], check=True)
        # Other contents are another package to Windows.
        subprocess.run([os.path.join(REPO, "tools", "set-msi-summary.py"), output, "--time", "0",
                        "--package-code", str(uuid.uuid4())], check=True)
    return output


def shortcut(path):
    """target, working directory and icon file of a .lnk (the Shell Link format: header, item list,
    link info with the local path, then counted strings)."""
    with open(path, "rb") as f:
        data = f.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & 0x1:  # item list
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & 0x2:  # link info
        size, _header, _flags, _volume, local_path = struct.unpack_from("<5I", data, at)
        target = data[at + local_path:data.index(b"\0", at + local_path)].decode("latin-1")
        at += size
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "working_dir"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            width = 2 if flags & 0x80 else 1
            text = data[at + 2:at + 2 + count * width].decode("utf-16-le" if width == 2 else "latin-1")
            strings[name] = text.rstrip("\0")
            at += 2 + count * width
    return target, strings.get("working_dir"), strings.get("icon")


class WineInstallerTest(WineSuite, unittest.TestCase):
    maxDiff = None  # a leftover is only found with the whole list

    @classmethod
    def setUpClass(cls):
        cls.msi = built_msi()
        if not os.path.isfile(cls.msi):
            raise AssertionError(f"no Windows installer at {cls.msi}: run tools/build-windows-installer.sh")
        cls.work = tempfile.mkdtemp(prefix="chanmode-msi-")
        with zipfile.ZipFile(built_zip()) as archive:
            cls.shipped = {os.path.basename(n): archive.read(n) for n in archive.namelist() if not n.endswith("/")}
        version = re.search(r"-([0-9.]+)-win32\.msi$", cls.msi).group(1)
        major, minor, _patch = map(int, version.split("."))
        cls.version = version
        cls.newer_version = f"{major}.{minor + 1}.0"
        cls.older_version = f"{major}.{minor - 1}.9" if minor else f"{major - 1}.9.9"
        # The other versions hold the zip's exe, signed when it is, as the installer under test does.
        exe = os.path.join(cls.work, "Chanmode.exe")
        with open(exe, "wb") as f:
            f.write(cls.shipped["Chanmode.exe"])
        cls.rebuilt = build_installer(version, os.path.join(cls.work, "rebuilt.msi"), exe, drop_readme=True)
        cls.newer = build_installer(cls.newer_version, os.path.join(cls.work, "newer.msi"), exe, drop_readme=True)
        cls.older = build_installer(cls.older_version, os.path.join(cls.work, "older.msi"), exe)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.work, ignore_errors=True)

    def user_dir(self):
        users = os.path.join(self.prefix.env["WINEPREFIX"], "drive_c", "users")
        (user,) = [u for u in os.listdir(users) if u != "Public"]
        return os.path.join(users, user)

    def registry(self, key):
        """{subkey: {value name: value}} of a key and all below it, from the live registry."""
        _code, out = self.prefix.call("wine", "reg", "query", key, "/s")
        found, subkey = {}, None
        for line in out.splitlines():
            if line.startswith("HKEY_"):
                subkey = line.rsplit("\\", 1)[1]
            elif subkey and line.startswith("    "):
                name, _kind, *value = line.strip().split(None, 2)
                found.setdefault(subkey, {})[name] = value[0] if value else ""
        return found

    def entries(self):
        """(name, version, publisher, uninstall command, icon file) of each installed program that
        is Chanmode, as Apps & features lists it. The icon is the product's, as Windows Installer
        registers it, not a value of the entry."""
        icons = {v.get("ProductName"): v.get("ProductIcon") for v in self.registry(PRODUCTS).values()}
        return [(v.get("DisplayName"), v.get("DisplayVersion"), v.get("Publisher"), v.get("UninstallString"),
                 icons.get("Chanmode")) for v in self.registry(UNINSTALL).values() if v.get("DisplayName") == "Chanmode"]

    def assert_icon(self, windows_path, what):
        with open(self.prefix.host_path(windows_path), "rb") as got, open(ICON, "rb") as want:
            self.assertEqual(got.read(), want.read(), what)

    def snapshot(self):
        """Every file and folder on drive C, and every registry line with its key."""
        drive = os.path.join(self.prefix.env["WINEPREFIX"], "drive_c")
        files = set()
        for folder, dirs, names in os.walk(drive):
            relative = os.path.relpath(folder, drive)
            files.update(os.path.normpath(os.path.join(relative, n)) + "/" for n in dirs)
            files.update(os.path.normpath(os.path.join(relative, n)) for n in names)
        export = os.path.join(self.work, "registry.reg")
        self.prefix.run("wine", "regedit", "/E", export)
        lines, key = set(), ""
        with open(export, encoding="utf-16") as f:
            for line in f.read().replace("\\\n  ", "").splitlines():
                if line.startswith("["):
                    key = line
                    lines.add(key)
                elif line and key:
                    lines.add(key + " " + line)
        return files, lines

    def install(self, msi):
        return self.prefix.call("wine", "msiexec", "/i", msi, "/qn")[0]

    def test_what_wixl_wrote(self):
        # wixl drops attributes it does not know with a warning at most: these are read back.
        def table(name):
            out = subprocess.run(["msiinfo", "export", self.msi, name], capture_output=True, text=True, check=True).stdout
            return [line.split("\t") for line in out.splitlines()[3:]]
        summary = subprocess.run(["msiinfo", "suminfo", self.msi], capture_output=True, text=True, check=True).stdout
        self.assertIn("Source: 10 (a)", summary, "compressed, and no elevation asked for")
        self.assertNotIn("ALLUSERS", [row[0] for row in table("Property")], "installed per user")
        self.assertEqual(sorted((row[0], row[4], row[6]) for row in table("Upgrade")),
                         [("{6B0D4A5E-2F6C-4C39-9D2E-5A8E51C7F0A3}", "2", "NEWERVERSIONFOUND"),
                          ("{6B0D4A5E-2F6C-4C39-9D2E-5A8E51C7F0A3}", "256", "OLDERVERSIONFOUND")],
                         "older versions replaced up to this one but not it; newer ones only detected")
        self.assertEqual([(row[1], row[4], row[11]) for row in table("Shortcut")],
                         [("ProgramMenuFolder", "[INSTALLDIR]Chanmode.exe", "INSTALLDIR")], "not advertised")
        self.assertEqual(sorted((row[3], row[4]) for row in table("RemoveFile")),
                         [("INSTALLDIR", "2"), ("UserProgramsFolder", "2")], "each its own folder, on uninstall")
        self.assertEqual({row[1] for row in table("Registry")}, {"1"}, "HKCU only")

    def test_installs_upgrades_refuses_a_downgrade_and_uninstalls_without_a_trace(self):
        files_before, registry_before = self.snapshot()
        installed = os.path.join(self.user_dir(), "AppData", "Local", "Programs", "Chanmode")
        link = os.path.join(self.user_dir(), "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                            "Chanmode.lnk")
        steps = [
            # what, installer, exit code, version listed afterwards, files installed afterwards
            ("install", self.msi, 0, self.version, FILES),
            ("the same version rebuilt with other contents", self.rebuilt, None, self.version, FILES),
            ("upgrade", self.newer, 0, self.newer_version, FILES - {"README.txt"}),
            # 1603, "fatal error during installation", as the 8-bit exit status that Unix keeps.
            ("downgrade", self.older, 1603 & 0xFF, self.newer_version, FILES - {"README.txt"}),
        ]
        for what, msi, code, version, files in steps:
            with self.subTest(what):
                result = self.install(msi)
                if code is not None:
                    self.assertEqual(result, code)
                entries = self.entries()
                self.assertEqual([entry[:3] for entry in entries], [("Chanmode", version, "Chanmode developers")],
                                 "one entry in Apps & features")
                self.assert_icon(entries[0][4], "the entry shows the program's icon")
                self.assertEqual(set(os.listdir(installed)), files)
                for name in files:
                    with open(os.path.join(installed, name), "rb") as f:
                        self.assertEqual(f.read(), self.shipped[name], f"{name} is the zip's")

                target, working_dir, icon = shortcut(link)
                self.assertEqual(self.prefix.host_path(target), os.path.join(installed, "Chanmode.exe"))
                self.assertEqual(self.prefix.host_path(working_dir).rstrip("/"), installed)
                self.assert_icon(icon, "the shortcut shows the program's icon")

            if what == "install":
                with self.subTest("the installed exe, started where the shortcut points"):
                    app = self.start(ports=["USB MIDI", "ORVEN4 MIDI 1"], exe=self.prefix.host_path(target))
                    app.wait_until_settled()
                    app.click(SUBMIT)
                    app.dismiss_box(app.wait_for_box("Succeed"))
                    self.assertEqual([(n, d) for _, n, d in app.sends()], [("ORVEN4 MIDI 1", m) for m in MESSAGES])
                    app.quit()
                    quiet_exit(self, app)

        (uninstall,) = [entry[3] for entry in self.entries()]
        self.assertEqual(self.prefix.call("wine", *uninstall.split(), "/qn")[0], 0)
        self.assertEqual(self.entries(), [])
        files_after, registry_after = self.snapshot()
        self.assertEqual(sorted(f for f in files_after ^ files_before if not INSTALLER_FOLDERS.match(f)), [],
                         "files and folders the install left behind or took away")
        self.assertEqual(sorted(filter(left_in_registry, registry_after ^ registry_before)), [],
                         "registry keys and values the install left behind or took away")


if __name__ == "__main__":
    unittest.main()
