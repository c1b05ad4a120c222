#!/usr/bin/env python3
"""Inputs for bench/hostile_inputs.py: files meant to make a repair slow or big.

  hostile_inputs_gen.py flood KIND SIZE OUT
      SIZE bytes (at most; whole units only) of one unit repeated back to back:
        descriptor  "PK\\7\\8", a data-descriptor signature alone
        local       a 31-byte local header: stored, zero sizes and CRC, name "a"
        central     a 47-byte central header: zero sizes and offset, name "a"
        random      random bytes (signatures only where chance puts them)

  hostile_inputs_gen.py tiny COUNT DAMAGE OUT
      A ZIP archive of COUNT entries of a few bytes each, deflated at level 6,
      then damaged:
        no-directory  the central directory and the end records zeroed
        lost-headers  the directory kept, the local header (and name) of every
                      tenth entry zeroed, so only the directory knows of it

SIZE takes a K, M or G suffix (powers of 1024).
"""
import argparse
import io
import os
import struct
import zipfile

LOCAL_HEADER = struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0) + b"a"
CENTRAL_HEADER = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0) + b"a"
UNITS = {"descriptor": b"PK\x07\x08", "local": LOCAL_HEADER, "central": CENTRAL_HEADER}
BLOCK = 4 << 20  # bytes written per call, rounded down to whole units


def parse_size(text):
    scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}.get(text[-1:].upper(), 1)
    return int(text[:-1] if scale > 1 else text) * scale


def write_flood(kind, size, out):
    with open(out, "wb") as f:
        if kind == "random":
            for done in range(0, size, BLOCK):
                f.write(os.urandom(min(BLOCK, size - done)))
            return
        unit = UNITS[kind]
        units = size // len(unit)
        per_block = BLOCK // len(unit)
        block = unit * per_block
        for _ in range(units // per_block):
            f.write(block)
        f.write(unit * (units % per_block))


def write_tiny(count, damage, out):
    # Built in memory: zipfile seeks back over every header it writes, and
    # on a file each seek is a flush.
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for i in range(count):
            entry = zipfile.ZipInfo(f"f{i:07d}.txt", date_time=(2024, 1, 1, 0, 0, 0))
            z.writestr(entry, f"entry {i}\n", zipfile.ZIP_DEFLATED, 6)
    with open(out, "wb") as f:
        f.write(archive.getbuffer())
    with zipfile.ZipFile(out) as z:
        infos = z.infolist()
        directory = z.start_dir
    with open(out, "r+b") as f:
        if damage == "no-directory":
            f.seek(directory)
            f.write(bytes(os.path.getsize(out) - directory))
            return
        for info in infos[5::10]:
            f.seek(info.header_offset)
            f.write(bytes(30 + len(info.filename.encode())))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="what", required=True)
    flood = sub.add_parser("flood")
    flood.add_argument("kind", choices=[*UNITS, "random"])
    flood.add_argument("size", type=parse_size)
    flood.add_argument("out")
    tiny = sub.add_parser("tiny")
    tiny.add_argument("count", type=int)
    tiny.add_argument("damage", choices=["no-directory", "lost-headers"])
    tiny.add_argument("out")
    args = parser.parse_args()
    if args.what == "flood":
        write_flood(args.kind, args.size, args.out)
    else:
        write_tiny(args.count, args.damage, args.out)


if __name__ == "__main__":
    main()
