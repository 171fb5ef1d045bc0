"""The Windows zip as a user gets it: unpacked anywhere, its exe started from the folder it came in.
The zip comes from tools/build-windows-zip.sh (CHANMODE_WINDOWS_ZIP names another); a missing zip
fails, as a release without one would."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from wine_desktop import EXE_CHECKER, MESSAGES, REPO, SUBMIT, WineSuite, quiet_exit


def built_zip():
    named = os.environ.get("CHANMODE_WINDOWS_ZIP")
    if named:
        return named
    with open(os.path.join(REPO, "CMakeLists.txt")) as f:
        version = re.search(r"project\(Chanmode VERSION ([0-9.]+)", f.read()).group(1)
    return os.path.join(REPO, "build", "packages", f"Chanmode-{version}-win32.zip")


class WineZipTest(WineSuite, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = built_zip()
        if not os.path.isfile(cls.zip):
            raise AssertionError(f"no Windows zip at {cls.zip}: run tools/build-windows-zip.sh")
        cls.unpacked = tempfile.mkdtemp(prefix="chanmode-zip-")
        with zipfile.ZipFile(cls.zip) as archive:
            cls.names = archive.namelist()
            archive.extractall(cls.unpacked)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def test_holds_one_folder_with_the_exe_licence_readme_and_notices(self):
        folder = os.path.splitext(os.path.basename(self.zip))[0] + "/"
        self.assertEqual(sorted(self.names),
                         sorted([folder, folder + "Chanmode.exe", folder + "LICENSE.txt", folder + "README.txt",
                                 folder + "THIRD-PARTY-NOTICES.txt"]))

    def test_the_shipped_exe_is_lean_and_imports_known_dlls_only_and_no_networking_dll(self):
        exe = glob.glob(os.path.join(self.unpacked, "*", "Chanmode.exe"))[0]
        self.assertLessEqual(os.path.getsize(exe), 4_000_000)
        headers = subprocess.run(["i686-w64-mingw32-objdump", "-p", exe], capture_output=True, text=True, check=True).stdout
        imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
        self.assertIn("kernel32.dll", imports, "the import list was read")
        self.assertLessEqual(imports, EXE_CHECKER.KNOWN_DLLS)
        self.assertEqual(imports & {"wininet.dll", "ws2_32.dll", "wsock32.dll"}, set())

    def test_the_unpacked_exe_opens_sends_and_quits_with_exit_code_0(self):
        exe = glob.glob(os.path.join(self.unpacked, "*", "Chanmode.exe"))[0]
        app = self.start(ports=["USB MIDI", "ORVEN4 MIDI 1"], exe=exe)
        self.assertIn('= "Chanmode"', self.desktop.property(app.window, "WM_NAME"))
        self.assertEqual(app.client()[2:], (320, 360))
        app.wait_until_settled()
        # The stripped exe that ships does what the build tree's does.
        app.click(SUBMIT)
        app.dismiss_box(app.wait_for_box("Succeed"))
        self.assertEqual([(name, data) for _, name, data in app.sends()], [("ORVEN4 MIDI 1", m) for m in MESSAGES])
        app.quit()
        quiet_exit(self, app)


if __name__ == "__main__":
    unittest.main()
