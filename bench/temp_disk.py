#!/usr/bin/env python3
"""Temporary disk of tovik-cli: the most its spill files hold at once.

  empty       an intact archive of 10M empty stored entries (10-byte names,
              ZIP64 end records): 916 MiB
  central     1 GiB of the central-header signature "PK\\1\\2" back to back:
              every record read there yields nothing

Each case is repaired with default options, the temporary folder and the
output in a fresh folder, once for each run asked for: "quiet" (-q: no log
and no summary printed) and "printed" (the default: the log as it comes,
then a line per entry; the printing goes to /dev/null). While it runs, the sizes of the spill files the
process holds open (unnamed "TovXXXX.tmp" files, in the temporary folder and
beside the output) are summed every 20 ms; the peak of that sum is the
figure, shown against the input's size. The output itself is not counted:
it is the result, not a temporary file. The goal is at most 1.0x the input.

  bench/temp_disk.py --build build-bench [--cases empty,central] [--runs quiet,printed]
                     [--count 10000000] [--central-mib 1024]

Inputs take up to 1 GiB each under $BENCH_DIR (default /tmp), outputs as
much again; all are removed at the end.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
from pathlib import Path

GIB = 1 << 30
MIB = 1 << 20
SPILL = re.compile(r"/Tov[0-9A-F]{4}\.tmp \(deleted\)$")


def write_empty_entries(path, count):
    """An archive of `count` empty stored entries, written as a stream."""
    names = [f"e{i:09d}".encode() for i in range(count)]
    with open(path, "wb") as f:
        offsets = []
        for name in names:
            offsets.append(f.tell())
            f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0, 0x21, 0, 0, 0, len(name), 0) + name)
        start = f.tell()
        for name, offset in zip(names, offsets):
            low = min(offset, 0xFFFFFFFF)
            extra = struct.pack("<HHQ", 1, 8, offset) if low == 0xFFFFFFFF else b""
            f.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 45 if extra else 10, 0, 0, 0, 0x21, 0, 0,
                                0, len(name), len(extra), 0, 0, 0, 0o100644 << 16, low) + name + extra)
        end = f.tell()
        f.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, end - start, start))
        f.write(struct.pack("<IIQI", 0x07064B50, 0, end, 1))
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0))


def write_central_signatures(path, mib):
    with open(path, "wb") as f:
        for _ in range(mib // 16):
            f.write(b"PK\x01\x02" * (4 * MIB))


def spilled_bytes(pid):
    total = 0
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except FileNotFoundError:
        return 0
    for fd in fds:
        try:
            if SPILL.search(os.readlink(f"/proc/{pid}/fd/{fd}")):
                total += os.stat(f"/proc/{pid}/fd/{fd}").st_size
        except FileNotFoundError:
            pass  # closed meanwhile
    return total


def peak_spill(cli, source, folder, run):
    """The peak of the spill files, the exit status and the seconds taken."""
    temp = folder / "temp"
    temp.mkdir()
    env = dict(os.environ, TMPDIR=str(temp))
    quiet = ["-q"] if run == "quiet" else []
    started = time.monotonic()
    process = subprocess.Popen([cli, *quiet, "-f", "--temp-dir", str(temp), str(source), str(folder / "out.zip")],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    while process.poll() is None:
        peak = max(peak, spilled_bytes(process.pid))
        time.sleep(0.02)
    return peak, process.returncode, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--cli", help="tovik-cli to measure (default: the build's)")
    parser.add_argument("--cases", default="empty,central")
    parser.add_argument("--runs", default="quiet,printed", help="quiet (-q), printed (the default run), or both")
    parser.add_argument("--count", type=int, default=10_000_000, help="entries of the empty-entries archive")
    parser.add_argument("--central-mib", type=int, default=1024, help="size of the central-signature flood")
    args = parser.parse_args()
    cli = str(Path(args.cli).resolve() if args.cli else Path(args.build).resolve() / "src/cli/tovik-cli")
    work = Path(tempfile.mkdtemp(prefix="kelvane-tempdisk.", dir=os.environ.get("BENCH_DIR", "/tmp")))
    writers = {"empty": lambda p: write_empty_entries(p, args.count), "central": lambda p: write_central_signatures(p, args.central_mib)}
    try:
        print("| input | size | run | peak of the spill files | per input byte | exit | seconds | goal | met |")
        print("|---|---|---|---|---|---|---|---|---|")
        for case in filter(None, args.cases.split(",")):
            source = work / f"{case}.bin"
            writers[case](source)
            size = source.stat().st_size
            for run in filter(None, args.runs.split(",")):
                folder = work / case
                folder.mkdir()
                peak, status, seconds = peak_spill(cli, source, folder, run)
                print(f"| {case} | {size / MIB:.0f} MiB | {run} | {peak / MIB:.1f} MiB | {peak / size:.2f}x | {status} "
                      f"| {seconds:.0f} | <= 1.00x | {'yes' if peak <= size else 'NO'} |", flush=True)
                shutil.rmtree(folder)
            source.unlink()
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
