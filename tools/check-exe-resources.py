#!/usr/bin/env python3
"""Checks that a built Chanmode.exe carries what the Windows build promises.

Usage: check-exe-resources.py PATH.exe

Reads the PE headers and the resource directory directly (standard library only, so it runs on any
build machine) and checks: i386 PE32 with DYNAMICBASE and NXCOMPAT; an import table naming Known
DLLs only; the delay-load address tables in writable sections (found through data directory 13, or
by dlltool's descriptor names in the symbol table); the stack protector and fortified calls in its
code (from the symbol table of the linked exe: give it the build's exe, not the stripped copy); icon group 101 with 128, 48, 32 and 16 px images
at 32 bpp; version 1.0.0.0 with the product's name strings; a manifest asking for asInvoker and Common
Controls 6. Prints one line per failed check and exits 1, or a summary and 0.
"""

import bisect
import struct
import sys
import xml.etree.ElementTree as ET

IMAGE_FILE_MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
PE32_PLUS_MAGIC = 0x20B
DYNAMICBASE = 0x40
NXCOMPAT = 0x100
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
IMPORT_DIRECTORY_INDEX, RESOURCE_DIRECTORY_INDEX, DELAY_IMPORT_DIRECTORY_INDEX = 1, 2, 13
IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_WRITE = 0x80000000
# dlltool's name for each delay-loaded DLL's descriptor; ld 2.40 leaves data directory 13 empty.
DELAY_DESCRIPTOR_SYMBOL = "__DELAY_IMPORT_DESCRIPTOR_"
DELAY_RVA_BASED = 1
CALL_REL32, JMP_REL32 = 0xE8, 0xE9

# Windows maps these from System32 whatever lies beside the exe (HKLM\SYSTEM\CurrentControlSet\Control\
# Session Manager\KnownDLLs on Windows 10; all but shcore are Known on Windows 7 too). Any other DLL
# in the import table would be looked for beside the exe first, so the build delay-loads them.
KNOWN_DLLS = frozenset("""advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll difxapi.dll gdi32.dll
    gdiplus.dll imagehlp.dll imm32.dll kernel32.dll msctf.dll msvcrt.dll normaliz.dll nsi.dll ole32.dll
    oleaut32.dll psapi.dll rpcrt4.dll sechost.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll
    wldap32.dll ws2_32.dll""".split())

# GCC's libssp, linked statically: a protected function calls the first when its canary is gone; a
# fortified call goes through one of the __*_chk functions, or calls the second itself.
STACK_CHECK_FAILED = "___stack_chk_fail"
BUFFER_CHECK_FAILED = "___chk_fail"

ICON_GROUP_ID = 101
ICON_SIZES = [128, 48, 32, 16]
VERSION = (1, 0, 0, 0)
NAME_STRINGS = ("FileDescription", "InternalName", "ProductName")
PRODUCT_NAME = "Chanmode"
COMMON_CONTROLS = "Microsoft.Windows.Common-Controls"
COMMON_CONTROLS_VERSION = "6.0.0.0"


class BadFile(Exception):
    """The file is not a PE image this tool can read at all; no later check would mean anything."""


def u16(data, offset):
    return struct.unpack_from("<H", data, offset)[0]


def u32(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


class PeImage:
    """The few header fields and the resource tree of a PE file."""

    def __init__(self, data):
        if data[:2] != b"MZ":
            raise BadFile("no MZ header")
        pe = u32(data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise BadFile("no PE signature")
        coff = pe + 4
        self.machine = u16(data, coff)
        section_count = u16(data, coff + 2)
        optional_size = u16(data, coff + 16)
        optional = coff + 20
        self.magic = u16(data, optional)
        # DllCharacteristics sits at the same offset in PE32 and PE32+; the data directories do not.
        self.dll_characteristics = u16(data, optional + 70)
        self.image_base = u32(data, optional + 28) if self.magic == PE32_MAGIC else None
        directories = optional + (96 if self.magic == PE32_MAGIC else 112)
        import_rva = u32(data, directories + 8 * IMPORT_DIRECTORY_INDEX)
        delay_rva = u32(data, directories + 8 * DELAY_IMPORT_DIRECTORY_INDEX)
        resource_rva = u32(data, directories + 8 * RESOURCE_DIRECTORY_INDEX)

        self.data = data
        # (name, address, size, file offset, characteristics) of each section.
        self.sections = []
        self.code = []
        for i in range(section_count):
            header = optional + optional_size + 40 * i
            virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from("<IIII", data, header + 8)
            characteristics = u32(data, header + 36)
            name = data[header:header + 8].rstrip(b"\0").decode("latin-1")
            self.sections.append((name, virtual_address, max(virtual_size, raw_size), raw_offset, characteristics))
            if characteristics & IMAGE_SCN_MEM_EXECUTE:
                self.code.append((virtual_address, data[raw_offset:raw_offset + min(virtual_size, raw_size)]))
        self.resources = self._read_directory(self.offset_of(resource_rva), 0) if resource_rva else {}
        self.imports = self._read_imports(import_rva) if import_rva else []
        self.symbols, self.delay_descriptors = self._read_symbols(u32(data, coff + 8), u32(data, coff + 12))
        if delay_rva:
            self.delay_descriptors = self._descriptor_table(delay_rva)
        self.delay_imports = [self._read_delay_descriptor(rva) for rva in self.delay_descriptors]

    def _section_holding(self, rva):
        for section in self.sections:
            _name, virtual_address, size, _raw_offset, _characteristics = section
            if virtual_address <= rva < virtual_address + size:
                return section
        return None

    def section_at(self, rva):
        """(name, characteristics) of the section holding rva, or None."""
        section = self._section_holding(rva)
        return (section[0], section[4]) if section else None

    def offset_of(self, rva):
        section = self._section_holding(rva)
        if section is None:
            raise BadFile(f"RVA 0x{rva:x} lies in no section")
        _name, virtual_address, _size, raw_offset, _characteristics = section
        return raw_offset + rva - virtual_address

    def _read_directory(self, base, offset):
        """Returns {id or name: subtree}, where a leaf is the resource's bytes."""
        data = self.data
        start = base + offset
        count = u16(data, start + 12) + u16(data, start + 14)
        tree = {}
        for i in range(count):
            name_field, target = struct.unpack_from("<II", data, start + 16 + 8 * i)
            if name_field & 0x80000000:
                name_at = base + (name_field & 0x7FFFFFFF)
                length = u16(data, name_at)
                key = data[name_at + 2:name_at + 2 + 2 * length].decode("utf-16-le")
            else:
                key = name_field
            if target & 0x80000000:
                tree[key] = self._read_directory(base, target & 0x7FFFFFFF)
            else:
                data_rva, size = struct.unpack_from("<II", data, base + target)
                at = self.offset_of(data_rva)
                tree[key] = data[at:at + size]
        return tree

    def _string_at(self, offset):
        return self.data[offset:self.data.index(b"\0", offset)].decode("latin-1")

    def _read_imports(self, rva):
        """The DLL names of the import table, in its order."""
        names = []
        at = self.offset_of(rva)
        while True:
            descriptor = struct.unpack_from("<IIIII", self.data, at)
            if not any(descriptor):
                return names
            names.append(self._string_at(self.offset_of(descriptor[3])))
            at += 20

    def _read_symbols(self, offset, count):
        """{name: RVA} of the functions in the COFF symbol table that ld keeps in an unstripped image,
        and the RVAs of the delay-import descriptors named there."""
        if not offset or not count:
            return {}, []
        strings = offset + 18 * count
        functions = {}
        descriptors = []
        index = 0
        while index < count:
            raw_name, value, section, kind, _, aux = struct.unpack_from("<8sIhHBB", self.data, offset + 18 * index)
            index += 1 + aux
            # A value is an offset into its (1-based) section.
            if not 0 < section <= len(self.sections):
                continue
            if raw_name[:4] == b"\0\0\0\0":
                name = self._string_at(strings + struct.unpack_from("<I", raw_name, 4)[0])
            else:
                name = raw_name.rstrip(b"\0").decode("latin-1")
            rva = self.sections[section - 1][1] + value
            # Type 0x20: a function.
            if kind == 0x20:
                functions[name] = rva
            elif name.startswith(DELAY_DESCRIPTOR_SYMBOL):
                descriptors.append(rva)
        return functions, sorted(set(descriptors))

    def _descriptor_table(self, rva):
        """The RVAs of the descriptors of a delay-import directory, up to its all-zero end."""
        found = []
        while any(struct.unpack_from("<8I", self.data, self.offset_of(rva))):
            found.append(rva)
            rva += 32
        return found

    def _read_delay_descriptor(self, rva):
        """(DLL name, RVA of its module handle, RVA of its address table): the two that the delay-load
        helper writes."""
        attributes, name, module, table = struct.unpack_from("<4I", self.data, self.offset_of(rva))
        if not attributes & DELAY_RVA_BASED:
            # The old form holds addresses, not RVAs.
            name, module, table = (value - (self.image_base or 0) for value in (name, module, table))
        return self._string_at(self.offset_of(name)), module, table

    def branches_into(self, targets):
        """(caller, target) for each direct call or jump into one of the named functions from the
        code sections, the caller being the function it lies in."""
        wanted = {self.symbols[name]: name for name in targets if name in self.symbols}
        starts = sorted((rva, name) for name, rva in self.symbols.items())
        found = []
        for base, code in self.code:
            for at in range(len(code) - 4):
                if code[at] not in (CALL_REL32, JMP_REL32):
                    continue
                target = (base + at + 5 + struct.unpack_from("<i", code, at + 1)[0]) & 0xFFFFFFFF
                if target in wanted:
                    caller = starts[bisect.bisect_right(starts, (base + at, "\uffff")) - 1][1]
                    found.append((caller, wanted[target]))
        return found

    def resource(self, type_id, name):
        """The bytes of a resource in whichever language it was stored, or None."""
        languages = self.resources.get(type_id, {}).get(name)
        if not languages:
            return None
        return next(iter(languages.values()))


def image_size_and_depth(image):
    """Width, height and bits per pixel of an RT_ICON image, stored as PNG or as a DIB."""
    if image[:8] == b"\x89PNG\r\n\x1a\n":
        width, height, bit_depth, colour_type = struct.unpack_from(">IIBB", image, 16)
        channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour_type, 0)
        return width, height, bit_depth * channels
    if len(image) < 16:
        return 0, 0, 0
    width, double_height = struct.unpack_from("<ii", image, 4)
    # A DIB in an icon stores its height twice over: colour rows, then the AND mask.
    return width, double_height // 2, u16(image, 14)


def check_header(pe, fail):
    if pe.machine != IMAGE_FILE_MACHINE_I386:
        fail(f"machine: expected i386 (0x{IMAGE_FILE_MACHINE_I386:x}), found 0x{pe.machine:x}")
    if pe.magic != PE32_MAGIC:
        found = "PE32+" if pe.magic == PE32_PLUS_MAGIC else f"magic 0x{pe.magic:x}"
        fail(f"optional header: expected PE32 (0x{PE32_MAGIC:x}), found {found}")
    for flag, name in ((DYNAMICBASE, "DYNAMICBASE"), (NXCOMPAT, "NXCOMPAT")):
        if not pe.dll_characteristics & flag:
            fail(f"DllCharacteristics: expected {name} (0x{flag:x}) set, found 0x{pe.dll_characteristics:04x}")


def check_imports(pe, fail):
    others = [name for name in pe.imports if name.lower() not in KNOWN_DLLS]
    if others:
        fail(f"imports: expected Known DLLs only (others are delay-loaded from System32), found {', '.join(others)}")


def check_delay_imports(pe, fail):
    """The delay-load helper writes each function's address into the DLL's address table, and the
    DLL's handle beside it: both must lie in a section the loader maps writable, or the first call
    into the DLL faults (as with binutils 2.44, whose ld maps .idata read-only)."""
    for dll, module, table in pe.delay_imports:
        for what, rva in (("address table", table), ("module handle", module)):
            section = pe.section_at(rva)
            if section is None:
                fail(f"delay import {dll}: expected its {what} in a section, found RVA 0x{rva:x} in none")
            elif not section[1] & IMAGE_SCN_MEM_WRITE:
                fail(f"delay import {dll}: expected its {what} in a writable section (the delay-load helper "
                     f"writes it), found it in read-only {section[0]}")


def is_libssp(function):
    return function.startswith("___stack_chk_") or function == BUFFER_CHECK_FAILED or function.endswith("_chk")


def check_hardening(pe, fail):
    """How many functions have a stack protector and how many calls are fortified, counted from the
    code's calls into libssp (its own calls among themselves aside)."""
    if not pe.symbols:
        fail("hardening: expected the linked exe's symbol table, found none (a stripped copy cannot show it)")
        return 0, 0
    fortified = [name for name in pe.symbols if is_libssp(name) and not name.startswith("___stack_chk_")]
    branches = [(caller, target) for caller, target in pe.branches_into([STACK_CHECK_FAILED, *fortified])
                if not is_libssp(caller)]
    protected = len({caller for caller, target in branches if target == STACK_CHECK_FAILED})
    checked = sum(1 for _, target in branches if target != STACK_CHECK_FAILED)
    if not protected:
        fail(f"hardening: expected functions with a stack protector (calls to {STACK_CHECK_FAILED}), found none")
    if not checked:
        fail(f"hardening: expected fortified calls (to {BUFFER_CHECK_FAILED} or a __*_chk function), found none")
    return protected, checked


def check_icon(pe, fail):
    group = pe.resource(RT_GROUP_ICON, ICON_GROUP_ID)
    if group is None:
        groups = list(pe.resources.get(RT_GROUP_ICON, {}))
        fail(f"icon group: expected RT_GROUP_ICON {ICON_GROUP_ID}, found groups {groups}")
        return
    count = u16(group, 4)
    entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
    sizes = [width or 256 for width, *_ in entries]
    if sizes != ICON_SIZES:
        fail(f"icon group {ICON_GROUP_ID}: expected sizes {ICON_SIZES}, found {sizes}")
    for width, height, _, _, _, bit_count, _, icon_id in entries:
        width, height = width or 256, height or 256
        label = f"icon group {ICON_GROUP_ID} entry {width} px"
        if bit_count != 32:
            fail(f"{label}: expected 32 bpp in the group, found {bit_count}")
        image = pe.resource(RT_ICON, icon_id)
        if image is None:
            fail(f"{label}: expected RT_ICON {icon_id}, found none")
            continue
        found = image_size_and_depth(image)
        if found != (width, height, 32):
            fail(f"{label}: expected image {width}x{height} at 32 bpp, found {found[0]}x{found[1]} at {found[2]} bpp")
    return sizes


def read_version_block(data, offset, depth):
    """Parses one VS_VERSIONINFO-style block into (key, value, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    if depth == 3:
        # A String's value runs to the end of its block; tools disagree on whether its length counts bytes or characters.
        return key, data[value_at:end].decode("utf-16-le").split("\0")[0], [], end
    value_size = value_length * 2 if value_type == 1 else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = (value_at + value_size + 3) & ~3
    while child + 6 <= end:
        child_key, child_value, grandchildren, child_end = read_version_block(data, child, depth + 1)
        if child_end <= child:
            break
        children.append((child_key, child_value, grandchildren))
        child = (child_end + 3) & ~3
    return key, value, children, end


def check_version(pe, fail):
    block = pe.resource(RT_VERSION, 1)
    if block is None:
        fail("version: expected RT_VERSION 1, found none")
        return
    key, fixed, children, _ = read_version_block(block, 0, 0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52 or u32(fixed, 0) != 0xFEEF04BD:
        fail("version: expected VS_VERSION_INFO with VS_FIXEDFILEINFO, found none")
        return
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)
    for label, ms, ls in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
        found = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        if found != VERSION:
            fail(f"version: expected {label} version {dotted(VERSION)}, found {dotted(found)}")

    strings = {}
    for child_key, _, tables in children:
        if child_key == "StringFileInfo":
            for _, _, entries in tables:
                strings.update((name, text) for name, text, _ in entries)
    for name in NAME_STRINGS:
        if strings.get(name) != PRODUCT_NAME:
            fail(f"version string {name}: expected {PRODUCT_NAME!r}, found {strings.get(name)!r}")


def dotted(parts):
    return ".".join(str(part) for part in parts)


def check_manifest(pe, fail):
    manifest = pe.resource(RT_MANIFEST, 1)
    if manifest is None:
        fail(f"manifest: expected RT_MANIFEST 1, found types {sorted(k for k in pe.resources if isinstance(k, int))}")
        return
    try:
        root = ET.fromstring(manifest)
    except ET.ParseError as error:
        fail(f"manifest: expected well-formed XML, found {error}")
        return
    # Namespaces differ between manifest versions (asm.v1, v2, v3); only the local names matter.
    elements = [(element.tag.rsplit("}", 1)[-1], element) for element in root.iter()]

    levels = [element.attrib for tag, element in elements if tag == "requestedExecutionLevel"]
    if not levels:
        fail("manifest: expected requestedExecutionLevel, found none")
    else:
        level, ui_access = levels[0].get("level"), levels[0].get("uiAccess")
        if level != "asInvoker":
            fail(f"manifest requestedExecutionLevel: expected level 'asInvoker', found {level!r}")
        if ui_access != "false":
            fail(f"manifest requestedExecutionLevel: expected uiAccess 'false', found {ui_access!r}")

    dependencies = [
        identity.attrib
        for tag, dependency in elements
        if tag == "dependentAssembly"
        for identity in dependency
        if identity.tag.rsplit("}", 1)[-1] == "assemblyIdentity"
    ]
    controls = [d for d in dependencies if d.get("name") == COMMON_CONTROLS]
    if not controls:
        found = [d.get("name") for d in dependencies]
        fail(f"manifest dependency: expected {COMMON_CONTROLS}, found {found}")
    elif controls[0].get("version") != COMMON_CONTROLS_VERSION:
        fail(f"manifest dependency {COMMON_CONTROLS}: expected version {COMMON_CONTROLS_VERSION}, "
             f"found {controls[0].get('version')!r}")


def main(argv):
    if len(argv) != 2 or argv[1].startswith("-"):
        print("usage: check-exe-resources.py PATH.exe", file=sys.stderr)
        return 2
    path = argv[1]
    failures = []
    try:
        with open(path, "rb") as file:
            pe = PeImage(file.read())
        check_header(pe, failures.append)
        check_imports(pe, failures.append)
        check_delay_imports(pe, failures.append)
        protected, checked = check_hardening(pe, failures.append)
        sizes = check_icon(pe, failures.append)
        check_version(pe, failures.append)
        check_manifest(pe, failures.append)
    except (OSError, BadFile, struct.error, UnicodeDecodeError) as error:
        failures.append(f"file: expected a readable PE image, found {error}")

    if failures:
        for failure in failures:
            print(f"FAIL {failure}")
        return 1
    tables = sorted({pe.section_at(table)[0] for _, _, table in pe.delay_imports})
    delayed = (f"delay-loaded {', '.join(dll for dll, _, _ in pe.delay_imports)} with the address tables in "
               f"writable {', '.join(tables)}; " if pe.delay_imports else "")
    print(f"OK {path}: i386 PE32, DYNAMICBASE, NXCOMPAT; imports {', '.join(pe.imports)}; {delayed}"
          f"stack protector in {protected} functions, {checked} fortified calls; icon {ICON_GROUP_ID}: "
          f"{'/'.join(map(str, sizes))} px at 32 bpp; version {dotted(VERSION)}; "
          f"{', '.join(NAME_STRINGS)} = {PRODUCT_NAME}; manifest asInvoker, {COMMON_CONTROLS} {COMMON_CONTROLS_VERSION}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
