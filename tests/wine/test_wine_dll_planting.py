"""DLLs planted where a web page can drop them, as a user later meets them: beside Chanmode.exe in a
Downloads folder, and in the directory it runs in. None may load, and the program still submits.

The planted DLLs (testing/planted-dll/recorder.c) record that they were loaded and pass every call
on to System32's copy. They are planted under every name that the process loads and that is not a
Known DLL: the names the exe names (its import table, and any DLL name among its bytes: the
delay-loaded imports and JUCE's loads by name) and the names a real session loads, read from Wine's
loader, so a new import cannot slip by. Each is overridden to native-then-builtin, with which Wine
searches as Windows does for a DLL that is not a Known DLL: beside the exe first.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from wine_desktop import EXE, EXE_CHECKER, MESSAGES, REPO, SUBMIT, WineSuite, quiet_exit

FIXTURE = os.path.join(REPO, "testing", "planted-dll")
GCC = "i686-w64-mingw32-gcc"
# The capture driver's probe, a program that loads winmm and restricts nothing; CHANMODE_PROBE names another.
PROBE = os.environ.get("CHANMODE_PROBE", os.path.join(os.path.dirname(EXE), "testing", "wine-midi-driver", "probe.exe"))


# Left out, with why. Windows maps the Known DLLs from System32 whatever is planted; Wine 8 has no
# Known DLLs at all, so planting them would only test Wine.
LEFT_OUT = dict.fromkeys(EXE_CHECKER.KNOWN_DLLS, "a Known DLL")
LEFT_OUT.update({
    # Loaded by Wine's own libraries before the exe's first instruction; on Windows they are Known
    # DLLs' dependencies, mapped from System32, or do not exist.
    "kernelbase.dll": "Wine's kernel32 imports it",
    "ucrtbase.dll": "Wine's user32, gdi32, shell32 and comdlg32 import it",
    "win32u.dll": "Wine's user32 and gdi32 import it",
    "version.dll": "Wine's user32 imports it",
    "zlib1.dll": "Wine's user32 imports it",
    "comctl32.dll": "Wine's comdlg32 imports it",
    "winspool.drv": "Wine's comdlg32 imports it",
    "compstui.dll": "Wine's winspool.drv imports it",
    "winex11.drv": "Wine's user32 loads it as it starts, its display driver",
    "uxtheme.dll": "Wine's user32 loads it as it starts",
    # The system maps it into every process before anything else; no search finds it.
    "ntdll.dll": "mapped by the system first",
})


def exe_names(exe):
    """The DLLs the exe names: its import table, and every DLL name among its bytes, in ASCII or
    UTF-16 (the delay-loaded imports, and the names JUCE passes to LoadLibrary). A UTF-16 name right
    after an ASCII string may come with a stray first letter: a name never loaded, planted in vain."""
    with open(exe, "rb") as f:
        data = f.read()
    names = {name.lower() for name in EXE_CHECKER.PeImage(data).imports}
    names |= {m.decode("ascii").lower() for m in re.findall(rb"[A-Za-z0-9_.-]+\.(?i:dll|drv)", data)}
    names |= {m.decode("utf-16-le").lower()
              for m in re.findall(rb"(?:[A-Za-z0-9_.-]\0)+\.\0(?i:d\0l\0l\0|d\0r\0v\0)", data)}
    return names


def loaded_names(stderr, exe_name):
    """The DLLs that Wine's loader says the exe's own process loaded (WINEDEBUG=+pid,+loaddll)."""
    loads = re.findall(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:build_module Loaded L"(.*?)"', stderr, re.M)
    pids = {pid for pid, path in loads if path.lower().endswith("\\" + exe_name.lower())}
    assert len(pids) == 1, f"the exe's process is not in Wine's loader log: {pids}"
    return {path.replace("\\\\", "\\").rsplit("\\", 1)[-1].lower() for pid, path in loads if pid in pids} - {exe_name.lower()}


def windows_path(path):
    """A Unix path as Wine's Z: drive shows it."""
    return "Z:" + path.replace("/", "\\")


class WineDllPlantingTest(WineSuite, unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = tempfile.mkdtemp(prefix="chanmode-planted-")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        for source in ("recorder.c", "uia_root_request.c"):
            output = os.path.join(cls.work, source.replace(".c", ".o" if source == "recorder.c" else ".exe"))
            extra = ["-c"] if source == "recorder.c" else []
            subprocess.run([GCC, "-O2", "-Wall", *extra, os.path.join(FIXTURE, source), "-o", output], check=True)
        cls.planted_log = os.path.join(cls.work, "planted.log")

    def session(self, exe, cwd=None, env=None):
        """A user's session: the window up, a screen reader's first question, SUBMIT, QUIT."""
        app = self.start(ports=["ORVEN4 MIDI 1"], exe=exe, cwd=cwd, env=env)
        app.wait_until_settled()
        asked = subprocess.run(["wine", os.path.join(self.work, "uia_root_request.exe"), "Chanmode"],
                               env=self.prefix.env, capture_output=True, text=True, timeout=60)
        self.assertIn("WM_GETOBJECT: answered", asked.stdout, asked.stderr)
        app.click(SUBMIT)
        app.dismiss_box(app.wait_for_box("Succeed"))
        self.assertEqual(app.sent_messages(), MESSAGES)
        app.quit()
        quiet_exit(self, app)
        return app

    def plant(self, names, folder):
        """Recorders under each name into the folder, each forwarding to System32's copy."""
        os.makedirs(folder, exist_ok=True)
        system32 = self.prefix.host_path(r"C:\windows\system32")
        for name in sorted(names):
            exports = []
            real = os.path.join(system32, name)
            if os.path.isfile(real):
                table = subprocess.run(["i686-w64-mingw32-objdump", "-p", real], capture_output=True, text=True,
                                       check=True).stdout
                exports = re.findall(r"^\t\[\s*\d+\] (\S+)$", table.split("[Ordinal/Name Pointer] Table", 1)[-1], re.M)
            target = "C:\\windows\\system32\\" + (name[:-4] if name.endswith(".dll") else name)
            lines = [f'    {export} = "{target}.{export}"' for export in exports]
            definition = os.path.join(self.work, name + ".def")
            with open(definition, "w") as f:
                f.write(f"LIBRARY {name}\nEXPORTS\n" + "\n".join(lines) + "\n")
            subprocess.run([GCC, "-shared", "-nostdlib", "-Wl,-e,_DllMain@12", "-o", os.path.join(folder, name),
                            os.path.join(self.work, "recorder.o"), definition, "-lkernel32"], check=True)

    def planted_loads(self):
        if not os.path.exists(self.planted_log):
            return []
        with open(self.planted_log, encoding="utf-8") as f:
            return [line.split("\t") for line in f.read().splitlines()]

    def test_no_planted_dll_loads_beside_the_exe_or_from_the_working_directory(self):
        exe_name = os.path.basename(EXE)
        found = self.session(EXE, env={"WINEDEBUG": "+pid,+loaddll"})
        names = (exe_names(EXE) | loaded_names(found.stderr, exe_name)) - set(LEFT_OUT)
        # The session really reached each kind of load: the delay-loaded imports, JUCE's load by name,
        # winmm's own loads, and what those load in turn.
        self.assertLessEqual({"winmm.dll", "dxgi.dll", "uiautomationcore.dll", "midimap.dll", "winecapture.drv",
                              "msacm32.dll", "wined3d.dll"}, names)
        print(f"\nplanted as {len(names)} names: {' '.join(sorted(names))}")
        print(f"left out: {', '.join(f'{name} ({why})' for name, why in sorted(LEFT_OUT.items()) if name not in EXE_CHECKER.KNOWN_DLLS)}")

        downloads = os.path.join(self.work, "Downloads")
        elsewhere = os.path.join(self.work, "Programs", "Chanmode")
        self.plant(names, downloads)
        os.makedirs(elsewhere)
        for folder in (downloads, elsewhere):
            shutil.copy(EXE, folder)
        env = {"PLANTED_DLL_LOG": windows_path(self.planted_log),
               "WINEDLLOVERRIDES": self.prefix.env["WINEDLLOVERRIDES"] + ";" + ",".join(sorted(names)) + "=n,b"}

        # The plants and the overrides work: a program that does not restrict its search, here the
        # capture driver's probe, loads the planted winmm from beside itself.
        probe = os.path.join(downloads, "probe.exe")
        shutil.copy(PROBE, probe)
        subprocess.run(["wine", probe, "list"], cwd=downloads, env=dict(self.prefix.env, **env), capture_output=True,
                       timeout=60, check=True)
        os.remove(probe)
        self.assertIn(windows_path(os.path.join(downloads, "winmm.dll")).lower(),
                      [own.lower() for own, _ in self.planted_loads()])
        os.remove(self.planted_log)

        # A name that System32 lacks is looked for in the working directory too, by a program that
        # does not restrict its search (as SHCore.dll on Windows 7).
        os.remove(self.prefix.host_path(r"C:\windows\system32\uiautomationcore.dll"))
        cases = [("beside the exe, run from its folder", os.path.join(downloads, exe_name), downloads),
                 ("in the working directory", os.path.join(elsewhere, exe_name), downloads)]
        for case, exe, cwd in cases:
            with self.subTest(case):
                self.session(exe, cwd=cwd, env=env)
                self.assertEqual([own.rsplit("\\", 1)[-1] for own, _ in self.planted_loads()], [])
            if os.path.exists(self.planted_log):
                os.remove(self.planted_log)


if __name__ == "__main__":
    unittest.main()
