#!/usr/bin/env python3
"""Sets what wixl writes afresh on every build into an MSI's summary information: its creation and
last-saved times (the clock) and the package code (random). Both are rewritten in place, so that two
builds of the same sources give the same bytes.

    tools/set-msi-summary.py MSI --time SECONDS_SINCE_1970 --package-code UUID

Standard library only: the MSI is a compound file; the summary stream is found through its FAT and
directory, and only the bytes of the two times and of the package code change.
"""

import argparse
import struct
import sys
import uuid

END_OF_CHAIN = 0xFFFFFFFE
SUMMARY = "\x05SummaryInformation"
PID_REVISION, PID_CREATED, PID_SAVED = 9, 12, 13
VT_LPSTR, VT_FILETIME = 30, 64
FILETIME_EPOCH = 11644473600  # seconds from 1601-01-01 to 1970-01-01


class CompoundFile:
    def __init__(self, data):
        if data[:8] != bytes.fromhex("d0cf11e0a1b11ae1"):
            raise ValueError("not a compound file")
        self.data = data
        self.sector = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        self.mini_sector = 1 << struct.unpack_from("<H", data, 0x20)[0]
        fat_count, first_dir = struct.unpack_from("<II", data, 0x2C)
        self.mini_cutoff, first_minifat, _ = struct.unpack_from("<III", data, 0x38)
        first_difat, difat_count = struct.unpack_from("<II", data, 0x44)

        difat = list(struct.unpack_from("<109I", data, 0x4C))
        sector, per_sector = first_difat, self.sector // 4
        for _ in range(difat_count):
            entries = struct.unpack_from(f"<{per_sector}I", data, self.offset(sector))
            difat += entries[:-1]
            sector = entries[-1]
        self.fat = []
        for fat_sector in difat[:fat_count]:
            self.fat += struct.unpack_from(f"<{per_sector}I", data, self.offset(fat_sector))

        self.entries = self.read(self.chain(first_dir))
        root_start = self.entry(0)[2]
        self.mini_container = self.chain(root_start)
        minifat = self.read(self.chain(first_minifat)) if first_minifat != END_OF_CHAIN else b""
        self.minifat = struct.unpack(f"<{len(minifat) // 4}I", minifat)

    def offset(self, sector):
        return (sector + 1) * self.sector

    def chain(self, start, table=None):
        table = self.fat if table is None else table
        sectors, sector = [], start
        while sector != END_OF_CHAIN:
            if sector >= len(table) or len(sectors) > len(table):
                raise ValueError("broken sector chain")
            sectors.append(sector)
            sector = table[sector]
        return sectors

    def read(self, sectors):
        return b"".join(self.data[self.offset(s):self.offset(s) + self.sector] for s in sectors)

    def entry(self, index):
        """(name, type, start sector, size) of a directory entry."""
        raw = self.entries[index * 128:(index + 1) * 128]
        name_bytes = struct.unpack_from("<H", raw, 64)[0]
        name = raw[:max(name_bytes - 2, 0)].decode("utf-16-le")
        start, size = struct.unpack_from("<IQ", raw, 116)
        return name, raw[66], start, size & 0xFFFFFFFF if self.sector == 512 else size

    def stream_offsets(self, name):
        """The file offset of each byte of a stream, in order."""
        for index in range(len(self.entries) // 128):
            entry_name, kind, start, size = self.entry(index)
            if kind == 2 and entry_name == name:
                break
        else:
            raise ValueError(f"no stream {name!r}")
        if size >= self.mini_cutoff:
            return [self.offset(s) + i for s in self.chain(start) for i in range(self.sector)][:size]
        offsets = []
        for mini in self.chain(start, self.minifat):
            at = mini * self.mini_sector
            for i in range(at, at + self.mini_sector):
                offsets.append(self.offset(self.mini_container[i // self.sector]) + i % self.sector)
        return offsets[:size]


def summary_properties(stream):
    """{property id: offset of its type field} of the summary stream's one section."""
    section = struct.unpack_from("<I", stream, 28 + 16)[0]
    _size, count = struct.unpack_from("<II", stream, section)
    found = {}
    for i in range(count):
        pid, at = struct.unpack_from("<II", stream, section + 8 + 8 * i)
        found[pid] = section + at
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("msi")
    parser.add_argument("--time", type=int, required=True, help="seconds since 1970, UTC")
    parser.add_argument("--package-code", type=uuid.UUID, required=True)
    args = parser.parse_args()

    with open(args.msi, "rb") as f:
        data = bytearray(f.read())
    offsets = CompoundFile(bytes(data)).stream_offsets(SUMMARY)
    stream = bytearray(data[o] for o in offsets)
    properties = summary_properties(stream)

    filetime = struct.pack("<Q", (args.time + FILETIME_EPOCH) * 10_000_000)
    for pid in (PID_CREATED, PID_SAVED):
        at = properties[pid]
        if struct.unpack_from("<I", stream, at)[0] != VT_FILETIME:
            sys.exit(f"set-msi-summary: property {pid} is not a time")
        stream[at + 4:at + 12] = filetime

    at = properties[PID_REVISION]
    kind, length = struct.unpack_from("<II", stream, at)
    code = ("{%s}" % str(args.package_code).upper()).encode() + b"\0"
    if kind != VT_LPSTR or length != len(code):
        sys.exit(f"set-msi-summary: the package code is not a {len(code) - 1}-character text")
    stream[at + 8:at + 8 + length] = code

    for o, byte in zip(offsets, stream):
        data[o] = byte
    with open(args.msi, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
