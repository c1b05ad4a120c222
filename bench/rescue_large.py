#!/usr/bin/env python3
"""The time of a rescue of one large damaged entry against the time of verifying it.

Builds one entry of varied compressible content (text lines and binary
records from a seeded generator, about 3:1; 1 GiB by default), deflated by
python zipfile, then one damaged copy per kind, its directory intact:

    burst     4 KiB of random bytes at 40% of the compressed data
    flip      one flipped bit at 40%
    zeroed    the 4 KiB sector of the file that holds 40% of the data, zeroed

For each copy it runs, interleaved, `--test` (verification), a plain
`--fix-crc` repair and a `--fix-crc` repair with `--rescue`, each under
/usr/bin/time -v, and prints the best wall time of each, the rescue's ratio
to the verification (wall and processor time: on a shared machine the
processor time is the steadier) and each run's peak memory. The rescued file is checked
against the original: bytes outside the reported holes that differ (the goal
is none) and the fraction of bytes given back.

    bench/rescue_large.py [BUILD/src/cli/tovik-cli] [--size MiB] [--rounds N] [--work DIR]

The archives are kept in --work (default /tmp/rescue-large) and reused by a
later run with the same size; the rescued and repaired files are removed.
"""
import argparse, bisect, json, os, random, re, shutil, subprocess, sys, time, zipfile

ARGS = argparse.ArgumentParser(description=__doc__.splitlines()[0])
ARGS.add_argument("cli", nargs="?", default="build/src/cli/tovik-cli")
ARGS.add_argument("--size", type=int, default=1024, help="entry size in MiB (default 1024)")
ARGS.add_argument("--rounds", type=int, default=2, help="interleaved rounds per copy (default 2)")
ARGS.add_argument("--kinds", default="burst,flip,zeroed", help="comma-separated damage kinds (default all)")
ARGS.add_argument("--work", default="/tmp/rescue-large", help="folder for the archives (kept between runs)")
ARGS.add_argument("--extra", default="", help="further tovik-cli options for the rescue, space-separated")
OPTIONS = ARGS.parse_args()
NAME = "large.bin"
MIB = 1 << 20
SECTOR = 4096


def chunks(size_mib):
    """The entry's content, a MiB at a time: text lines and binary records in
    stretches of varying length, never one block repeated."""
    rnd = random.Random(1025)
    syllables = ["ka", "lo", "mi", "ren", "ta", "vo", "shi", "du", "pe", "nor", "gal", "ix", "be", "tru", "wen"]
    words = ["".join(rnd.choice(syllables) for _ in range(rnd.randint(1, 4))) for _ in range(1500)]
    # binary records: bytes drawn from 16 values, zero most often
    values = [0] * 8 + [rnd.randrange(256) for _ in range(8)]
    narrow = bytes(values[b % 16] for b in range(256))
    line = 0
    for _ in range(size_mib):
        out = bytearray()
        while len(out) < MIB:
            if rnd.random() < 0.8:
                text = []
                for _ in range(rnd.randint(20, 400)):
                    line += 1
                    text.append(f"{line:09d} {rnd.randrange(10**3):03d} "
                                + " ".join(rnd.choices(words, k=rnd.randint(3, 14))) + "\n")
                out += "".join(text).encode()
            else:
                out += rnd.randbytes(rnd.randint(2048, 32768)).translate(narrow)
        yield bytes(out[:MIB])


def build_original(path, size_mib):
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        info = zipfile.ZipInfo(NAME, (2024, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        with z.open(info, "w", force_zip64=size_mib >= 4096) as f:
            for chunk in chunks(size_mib):
                f.write(chunk)
    os.replace(path + ".part", path)


def data_span(path):
    """Where the entry's compressed data starts in the file, and its length."""
    with zipfile.ZipFile(path) as z:
        info = z.infolist()[0]
    with open(path, "rb") as f:
        f.seek(info.header_offset + 26)
        lengths = f.read(4)
    start = info.header_offset + 30 + int.from_bytes(lengths[:2], "little") + int.from_bytes(lengths[2:], "little")
    return start, info.compress_size


def damaged_copy(original, kind, work):
    path = os.path.join(work, f"{kind}.zip")
    if os.path.exists(path):
        return path
    shutil.copy(original, path + ".part")
    start, size = data_span(original)
    at = start + size * 2 // 5
    with open(path + ".part", "r+b") as f:
        if kind == "burst":
            f.seek(at)
            f.write(random.Random(4).randbytes(4096))
        elif kind == "flip":
            f.seek(at)
            byte = f.read(1)[0]
            f.seek(at)
            f.write(bytes([byte ^ 0x10]))
        else:
            f.seek(at - at % SECTOR)
            f.write(bytes(SECTOR))
    os.replace(path + ".part", path)
    return path


def timed(cmd):
    """Wall seconds, processor seconds (user and system), peak resident MiB,
    exit status and the load average before the run."""
    load = open("/proc/loadavg").read().split()[0]
    t0 = time.perf_counter()
    run = subprocess.run(["/usr/bin/time", "-v"] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - t0
    field = lambda name: re.search(name + r": ([\d.]+)", run.stderr).group(1)
    cpu = float(field(r"User time \(seconds\)")) + float(field(r"System time \(seconds\)"))
    peak = int(field(r"Maximum resident set size \(kbytes\)")) / 1024
    return wall, cpu, peak, run.returncode, float(load)


def in_hole(holes, offset):
    k = bisect.bisect_right(holes, (offset, float("inf"))) - 1
    return k >= 0 and holes[k][0] <= offset < holes[k][1]


def covered(holes, start, end):
    """Whether one hole holds all of [start, end)."""
    k = bisect.bisect_right(holes, (start, float("inf"))) - 1
    return k >= 0 and holes[k][0] <= start and end <= holes[k][1]


def check_rescue(original, report, folder):
    """Wrong bytes outside the holes, and the fraction of the entry given back
    (outside the holes), from the rescued file against the intact archive."""
    entries = [e for f in json.load(open(report))["files"] for e in f["entries"] if "rescue" in e]
    if not entries:
        return None
    holes = sorted((h["offset"], h["offset"] + h["length"]) for h in entries[0]["rescue"]["holes"])
    wrong = at = 0
    with zipfile.ZipFile(original) as z, z.open(NAME) as want, open(os.path.join(folder, NAME), "rb") as got:
        while True:
            a, b = want.read(MIB), got.read(MIB)
            if not a:
                break
            differ = [i for i in range(0, len(a), 4096) if a[i:i + 4096] != b[i:i + 4096]]
            for block in differ:
                if covered(holes, at + block, at + min(block + 4096, len(a))):
                    continue
                for i in range(block, min(block + 4096, len(a))):
                    offset = at + i
                    if (i >= len(b) or a[i] != b[i]) and not in_hole(holes, offset):
                        wrong += 1
            at += len(a)
    unknown = sum(e - s for s, e in holes)
    return wrong, 1 - unknown / at


def main():
    cli = os.path.abspath(OPTIONS.cli)
    os.makedirs(OPTIONS.work, exist_ok=True)
    original = os.path.join(OPTIONS.work, f"original-{OPTIONS.size}M.zip")
    if not os.path.exists(original):
        t0 = time.perf_counter()
        build_original(original, OPTIONS.size)
        print(f"built {original} in {time.perf_counter() - t0:.0f} s", flush=True)
    start, size = data_span(original)
    print(f"entry: {OPTIONS.size} MiB, compressed {size / MIB:.1f} MiB ({OPTIONS.size * MIB / size:.2f}:1)")
    out = os.path.join(OPTIONS.work, "out")
    extra = OPTIONS.extra.split()
    print("Seconds are wall / processor (user + system); the ratios are the rescue's to the verification's.")
    print("| Damage | verify s | repair s | rescue s | rescue/verify wall | rescue/verify cpu "
          "| peak MiB verify/repair/rescue | load | wrong | given back |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for kind in OPTIONS.kinds.split(","):
        path = damaged_copy(original, kind, OPTIONS.work)
        runs = {"verify": [cli, "-q", "--test", path],
                "repair": [cli, "-q", "-f", "--fix-crc", path, out + ".zip"],
                "rescue": [cli, "-q", "-f", "--fix-crc", "--rescue", out, "--report", out + ".json"] + extra
                          + [path, out + ".zip"]}
        best = {k: None for k in runs}
        loads = []
        for _ in range(OPTIONS.rounds):
            for k, cmd in runs.items():
                if k == "rescue":
                    shutil.rmtree(out, ignore_errors=True)
                wall, cpu, peak, status, load = timed(cmd)
                loads.append(load)
                if best[k] is None or wall < best[k][0]:
                    best[k] = (wall, cpu, peak, status)
        checked = check_rescue(original, out + ".json", out)
        wrong, back = checked if checked else ("-", 1.0)
        v, r, s = best["verify"], best["repair"], best["rescue"]
        print(f"| {kind} | {v[0]:.1f} / {v[1]:.1f} | {r[0]:.1f} / {r[1]:.1f} | {s[0]:.1f} / {s[1]:.1f} | "
              f"{s[0] / v[0]:.2f} | {s[1] / v[1]:.2f} | {v[2]:.0f}/{r[2]:.0f}/{s[2]:.0f} "
              f"| {min(loads):.1f}-{max(loads):.1f} | {wrong} | {back:.4f} |", flush=True)
        shutil.rmtree(out, ignore_errors=True)
        for f in (out + ".zip", out + ".json"):
            if os.path.exists(f):
                os.remove(f)


if __name__ == "__main__":
    main()
