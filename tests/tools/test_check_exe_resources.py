"""tools/check-exe-resources.py against real MinGW-built exes: the project's resources pass, and each
broken variant fails with exactly the reasons it should (no more, so a false alarm shows up too)."""

import hashlib
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
CHECKER = REPO / "tools" / "check-exe-resources.py"
DELAY_IAT_SCRIPT = REPO / "cmake" / "DelayImportAddressTable.ld"
WIN = REPO / "win"
I686 = "i686-w64-mingw32"
X86_64 = "x86_64-w64-mingw32"
HARDENED = "-Wl,--dynamicbase,--nxcompat"
# As the Windows build compiles and links (cmake/Hardening.cmake).
PROTECTED = ["-fstack-protector-strong"]
FORTIFIED = ["-O2", "-D_FORTIFY_SOURCE=2"]

# A buffer on the stack, filled from outside: the stack protector guards it, and fortify checks the copy.
# version.dll is delay-loaded, as the build does it.
MAIN_C = r"""#include <windows.h>
#include <string.h>
int WINAPI WinMain (HINSTANCE a, HINSTANCE b, LPSTR command, int d)
{
    char text[64] = "Chanmode ";
    strcat (text, command);
    return MessageBoxA (NULL, text, "", MB_OK) + (int) GetFileVersionInfoSizeA (text, NULL)%s;
}
"""


def run(directory, *command):
    subprocess.run(command, cwd=directory, check=True, capture_output=True)


def have(toolchain):
    return all(shutil.which(f"{toolchain}-{tool}") for tool in ("gcc", "windres"))


def drop_last_icon(ico):
    count = struct.unpack_from("<H", ico, 4)[0]
    # Image offsets in an .ico are absolute, so shortening the directory leaves the rest valid.
    return ico[:4] + struct.pack("<H", count - 1) + ico[6:6 + 16 * (count - 1)] + b"\0" * 16 + ico[6 + 16 * count:]


def read_only_idata(exe):
    """The exe as binutils 2.44's ld lays it out: .idata without IMAGE_SCN_MEM_WRITE."""
    data = bytearray(exe)
    coff = struct.unpack_from("<I", data, 0x3C)[0] + 4
    sections = coff + 20 + struct.unpack_from("<H", data, coff + 16)[0]
    for i in range(struct.unpack_from("<H", data, coff + 2)[0]):
        header = sections + 40 * i
        if data[header:header + 8].rstrip(b"\0") == b".idata":
            flags = struct.unpack_from("<I", data, header + 36)[0]
            struct.pack_into("<I", data, header + 36, flags & ~0x80000000)
            return bytes(data)
    raise AssertionError("no .idata section")


def last_icon_as_24_bpp(ico):
    count = struct.unpack_from("<H", ico, 4)[0]
    entry = 6 + 16 * (count - 1)
    image = struct.unpack_from("<I", ico, entry + 12)[0]
    patched = bytearray(ico)
    struct.pack_into("<H", patched, entry + 6, 24)
    struct.pack_into("<H", patched, image + 14, 24)
    return bytes(patched)


# name, changes to the resources or the build, the failure lines expected (as substrings)
BROKEN = [
    ("no manifest", dict(rc=('1 RT_MANIFEST "chanmode.manifest"', "")),
     ["manifest: expected RT_MANIFEST 1, found types [3, 14, 16]"]),
    ("wrong file version", dict(rc=("FILEVERSION     1,0,0,0", "FILEVERSION     1,2,0,0")),
     ["expected file version 1.0.0.0, found 1.2.0.0"]),
    ("wrong product name", dict(rc=('"ProductName",      "Chanmode"', '"ProductName",      "Chanmod"')),
     ["version string ProductName: expected 'Chanmode', found 'Chanmod'"]),
    ("elevated manifest", dict(manifest=('level="asInvoker" uiAccess="false"',
                                         'level="requireAdministrator" uiAccess="true"')),
     ["expected level 'asInvoker', found 'requireAdministrator'", "expected uiAccess 'false', found 'true'"]),
    ("old common controls", dict(manifest=('version="6.0.0.0"', 'version="5.82.0.0"')),
     ["Common-Controls: expected version 6.0.0.0, found '5.82.0.0'"]),
    ("icon without 16 px", dict(ico=drop_last_icon),
     ["expected sizes [128, 48, 32, 16], found [128, 48, 32]"]),
    ("16 px icon at 24 bpp", dict(ico=last_icon_as_24_bpp),
     ["entry 16 px: expected 32 bpp in the group, found 24",
      "entry 16 px: expected image 16x16 at 32 bpp, found 16x16 at 24 bpp"]),
    ("x86_64 exe", dict(toolchain=X86_64),
     ["machine: expected i386 (0x14c), found 0x8664", "expected PE32 (0x10b), found PE32+"]),
    # ld enables both flags by default now, so only an explicit --disable drops them.
    ("no NXCOMPAT", dict(ldflags="-Wl,--dynamicbase,--disable-nxcompat"),
     ["expected NXCOMPAT (0x100) set, found 0x0040"]),
    ("no DYNAMICBASE", dict(ldflags="-Wl,--disable-dynamicbase,--nxcompat"),
     ["expected DYNAMICBASE (0x40) set, found 0x0100"]),
    ("imports winmm", dict(call=" + (int)timeGetTime ()", libs=["-lwinmm"]),
     ["imports: expected Known DLLs only (others are delay-loaded from System32), found WINMM.DLL"]),
    ("no stack protector", dict(cflags=FORTIFIED),
     ["expected functions with a stack protector (calls to ___stack_chk_fail), found none"]),
    ("not fortified", dict(cflags=["-O2", *PROTECTED]),
     ["expected fortified calls (to ___chk_fail or a __*_chk function), found none"]),
    # dlltool's delay library as it comes puts the delay-load address table in .idata.
    ("delay-load table in read-only .idata", dict(delay="as dlltool makes it", exe=read_only_idata),
     ["delay import version.dll: expected its address table in a writable section (the delay-load helper "
      "writes it), found it in read-only .idata"]),
    ("stripped", dict(ldflags=HARDENED + " -s"),
     ["hardening: expected the linked exe's symbol table, found none"]),
]


@unittest.skipUnless(have(I686), f"{I686}-gcc and -windres are not installed")
class CheckExeResourcesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        cls.dir = Path(cls.temp.name)
        (cls.dir / "main.c").write_text(MAIN_C % "")
        # The build's recipe (cmake/WindowsSystemDlls.cmake), and dlltool's library as it comes.
        (cls.dir / "version.def").write_text("LIBRARY version.dll\nEXPORTS\n    GetFileVersionInfoSizeA@8\n")
        run(cls.dir, f"{I686}-dlltool", "--deterministic-libraries", "-k", "--input-def", "version.def",
            "--dllname", "version.dll", "--output-delaylib", "libversion-dlltool.a")
        run(cls.dir, f"{I686}-objcopy", "--enable-deterministic-archives",
            "--rename-section=.idata$5=.didat$5,contents,alloc,load,data", "libversion-dlltool.a", "libversion-delay.a")
        cls.delay_libraries = {
            "as the build makes it": [str(cls.dir / "libversion-delay.a"), f"-Wl,-T,{DELAY_IAT_SCRIPT}"],
            "as dlltool makes it": [str(cls.dir / "libversion-dlltool.a")],
        }

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def build(self, name, rc=None, manifest=None, ico=None, toolchain=I686, ldflags=HARDENED,
              cflags=(*FORTIFIED, *PROTECTED), call="", libs=(), delay="as the build makes it", exe=None):
        """Builds an exe from a copy of win/ with one change applied."""
        work = self.dir / name.replace(" ", "-")
        work.mkdir()
        for source, change in (("chanmode.rc", rc), ("chanmode.manifest", manifest)):
            text = (WIN / source).read_text()
            if change:
                self.assertIn(change[0], text, f"{source} no longer has the text this variant changes")
                text = text.replace(change[0], change[1])
            (work / source).write_text(text)
        icon = (WIN / "chanmode.ico").read_bytes()
        (work / "chanmode.ico").write_bytes(ico(icon) if ico else icon)

        run(work, f"{toolchain}-windres", "chanmode.rc", "-O", "coff", "-o", "resources.o")
        # The x86_64 variant links version.dll plainly: the delay library is i686's.
        delayed = self.delay_libraries[delay] if toolchain == I686 else ["-lversion"]
        run(work, f"{toolchain}-gcc", "-mwindows", "-static", *PROTECTED,
            str(self.main_object(toolchain, tuple(cflags), call)), "resources.o", *ldflags.split(), *libs,
            *delayed, "-o", "Chanmode.exe")
        if exe:
            (work / "Chanmode.exe").write_bytes(exe((work / "Chanmode.exe").read_bytes()))
        return work / "Chanmode.exe"

    def main_object(self, toolchain, cflags, call):
        # Compiled once per toolchain and flags: most variants differ only in resources and link flags.
        main_o = self.dir / f"main-{toolchain}-{hashlib.sha1(repr((cflags, call)).encode()).hexdigest()[:8]}.o"
        if not main_o.exists():
            (self.dir / f"{main_o.stem}.c").write_text(MAIN_C % call)
            run(self.dir, f"{toolchain}-gcc", *cflags, "-c", f"{main_o.stem}.c", "-o", main_o.name)
        return main_o

    def check(self, exe):
        return subprocess.run([sys.executable, str(CHECKER), str(exe)], capture_output=True, text=True)

    def test_project_resources_pass(self):
        # Also where the linker maps .idata read-only: the build's delay-load table is not there.
        for name, exe in (("good", None), ("good with read-only .idata", read_only_idata)):
            with self.subTest(name):
                result = self.check(self.build(name, exe=exe))
                self.assertEqual((result.returncode, result.stderr), (0, ""), result.stdout)
                self.assertTrue(result.stdout.startswith("OK "), result.stdout)
                self.assertIn("128/48/32/16 px at 32 bpp", result.stdout)
                self.assertIn("delay-loaded version.dll with the address tables in writable .didat", result.stdout)

    def test_broken_variants_fail_with_their_reasons(self):
        for name, changes, reasons in BROKEN:
            with self.subTest(name):
                if not have(changes.get("toolchain", I686)):
                    self.skipTest(f"{changes['toolchain']} toolchain is not installed")
                result = self.check(self.build(name, **changes))
                lines = result.stdout.splitlines()
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(len(lines), len(reasons), result.stdout)
                for reason in reasons:
                    self.assertTrue(any(line.startswith("FAIL ") and reason in line for line in lines),
                                    f"{reason!r} not in:\n{result.stdout}")

    def test_non_pe_file_fails_without_a_traceback(self):
        result = self.check(self.dir / "main.c")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "FAIL file: expected a readable PE image, found no MZ header\n")
        self.assertEqual(result.stderr, "")


if __name__ == "__main__":
    unittest.main()
