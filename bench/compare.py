#!/usr/bin/env python3
"""tovik-cli against the system's tools, every figure of the speed goals in one table.

  scan        1 GiB of random bytes without a signature, options off and
              default options (cross-reference reads the file twice), against
              `cat FILE > /dev/null`; the central-directory scan alone
              (central_scan_tool) beside them, without a goal
  copy        repair of 1 GiB of stored entries, options off, to a new file,
              against `cp` to a new file
  fix-crc     --fix-crc --no-cross-ref on about 90 MB deflated (160 MB
              unpacked) against Info-ZIP `unzip -tqq`, with one verifying
              thread and with two (--jobs), and two against one; peak memory
              with two
  batch       --batch of 200 small damaged archives, two files at a time
              against one (--jobs 2 and --jobs 1)
  tiny        archives of tiny deflated entries without their directory,
              default options and options off, against Info-ZIP `zip -FF`;
              and with their directory but every tenth local header lost,
              default options, against zip -FF on the same; peak memory of
              the largest count on both against zip -FF's
  signatures  1 GiB of the local-header signature "PK\3\4" back to back
              (every one a false header), default options, against Info-ZIP
              `zip -FF`; peak memory beside it
  decode      decode + CRC-32 in the library against zlib and libdeflate
              (bench/decompress_benchmark, repetitions interleaved at random,
              --decode-rounds of them: 20 unless told)

Every round runs each command once, in turn, ours beside its anchor, so load
from elsewhere falls on both; a ratio is the median over the rounds of
ours / anchor from the same round, with the spread of the rounds. The goals
are on wall-clock time; the ratio of CPU time (user + system) is shown beside
it, as it suffers much less from other load on a shared machine. Outputs are
written to new files (removed before every run) and come from the page cache.

  bench/compare.py --build build-bench [--rounds 5] [--counts 100000,1000000]

The build needs -DKELVANE_BENCH=ON. Inputs take about 2.3 GiB under
$BENCH_DIR (default /tmp), removed at the end. --cli runs another tovik-cli
binary (an older build, say) against the same inputs.
"""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

from hostile_inputs import Case, generate, print_table, run_rounds

GIB = 1 << 30
MIB = 1 << 20
OFF = ["--no-fix-crc", "--no-cross-ref"]


def write_random(path):
    # Random bytes with every "PK" broken up: no signature at all.
    with open(path, "wb") as f:
        for _ in range(GIB // (16 * MIB)):
            f.write(os.urandom(16 * MIB).replace(b"PK", b"Pk"))


def write_stored(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        block = os.urandom(MIB)
        for i in range(1023):
            z.writestr(f"part{i:04d}.bin", block[i:] + block[:i])


def write_deflated(path):
    # Text stretches (about 5:1) and random ones (none) in 4 MiB entries: a
    # deflate window is 32 KiB, so reusing a rotated 1 MiB block costs the
    # compressor nothing it could exploit.
    rng = random.Random(5)
    words = b"zip entry central directory of the data repair header a local CRC method and".split()
    text = b" ".join(rng.choice(words) for _ in range(MIB // 5))[:MIB]
    noise = os.urandom(MIB)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for i in range(40):
            block = noise if i % 3 == 0 else text
            z.writestr(f"doc{i:02d}.dat", b"".join(block[k:] + block[:k] for k in range(i, i + 4)))


def write_signatures(path):
    with open(path, "wb") as f:
        for _ in range(GIB // (16 * MIB)):
            f.write(b"PK\x03\x04" * (4 * MIB))


def write_damaged_batch(folder, count=200):
    # Small archives of text entries, each with one CRC-32 written wrong and
    # one entry's data damaged: the batch of a folder of failed downloads.
    folder.mkdir()
    rng = random.Random(7)
    words = b"zip entry central directory of the data repair header a local CRC method and".split()
    text = b" ".join(rng.choice(words) for _ in range(64 << 10))
    names = []
    for n in range(count):
        path = folder / f"damaged{n:03d}.zip"
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for i in range(10):
                z.writestr(f"part{i}.txt", text[n + i:] + text[:n + i])
        data = bytearray(path.read_bytes())
        data[14] ^= 0xFF                  # the first local header's CRC-32
        data[len(data) // 2] ^= 0x55      # somewhere in an entry's data
        path.write_bytes(data)
        names.append(str(path))
    return names


def cli_cases(cli, name, options, source, anchor):
    return [Case(name, [cli, "-q", "-f", *options, str(source)]), anchor]


def ratio_cells(ours, anchor, key):
    ratios = [key(a) / key(b) for a, b in zip(ours.runs, anchor.runs)]
    return f"{statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})", statistics.median(ratios)


def median(case, key):
    return statistics.median(key(r) for r in case.runs)


def decode_rows(build, rounds):
    program = build / "bench" / "decompress_benchmark"
    wanted = ["BM_KzUnzipHelperInflate", "BM_ZlibInflateAndCrc32", "BM_LibdeflateInflateAndCrc32"]
    result = subprocess.run([program, f"--benchmark_filter=^({'|'.join(wanted)})$",
                             f"--benchmark_repetitions={rounds}", "--benchmark_enable_random_interleaving=true",
                             "--benchmark_format=json"], capture_output=True, text=True, check=True)
    speeds = {name: [] for name in wanted}
    for b in json.loads(result.stdout)["benchmarks"]:
        if b.get("run_type") == "iteration":
            speeds[b["run_name"]].append(b["bytes_per_second"] / 1e9)
    ours = statistics.median(speeds[wanted[0]])
    rows = []
    for anchor, goal in ((wanted[1], None), (wanted[2], 1.0)):
        theirs = statistics.median(speeds[anchor])
        verdict = "-" if goal is None else ("yes" if ours / theirs >= goal else "NO")
        rows.append([f"decode + CRC-32, speed vs {anchor[3:].split('Inflate')[0].lower()}",
                     f"{ours:.2f} GB/s", f"{theirs:.2f} GB/s", f"{ours / theirs:.2f} (speed)", "-",
                     "-" if goal is None else f">= {goal} (speed)", verdict])
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-bench", help="build folder configured with -DKELVANE_BENCH=ON")
    parser.add_argument("--cli", help="tovik-cli to measure (default: the build's)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--counts", type=lambda t: [int(n) for n in t.split(",")], default=[100_000])
    parser.add_argument("--decode-rounds", type=int, default=20)
    parser.add_argument("--skip", default="",
                        help="comma-separated groups to leave out: scan,copy,fix-crc,batch,tiny,signatures,decode")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    cli = str(Path(args.cli).resolve() if args.cli else build / "src/cli/tovik-cli")
    skip = set(filter(None, args.skip.split(",")))
    work = Path(tempfile.mkdtemp(prefix="kelvane-compare.", dir=os.environ.get("BENCH_DIR", "/tmp")))
    rows = []  # figure, ours, anchor, ratio, goal, met
    try:
        pairs = []  # (figure, ours, anchor, goal as the most time ours may take per anchor's)
        if "scan" not in skip:
            source = work / "random.bin"
            write_random(source)
            cat = Case("cat", ["cat", str(source)], output=False)
            pairs.append(("scan 1 GiB, options off, time vs cat", *cli_cases(cli, "scan off", OFF, source, cat), 1 / 0.9))
            pairs.append(("scan 1 GiB, default options, time vs cat",
                          Case("scan default", [cli, "-q", "-f", str(source)]), cat, 1.4))
            pairs.append(("central-directory scan alone, time vs cat",
                          Case("central scan", [build / "bench/central_scan_tool", source], output=False), cat, None))
        if "copy" not in skip:
            source = work / "stored.zip"
            write_stored(source)
            pairs.append(("copy-repair 1 GiB stored, time vs cp",
                          *cli_cases(cli, "copy", OFF, source, Case("cp", ["cp", str(source)])), 1.2))
        if "fix-crc" not in skip:
            source = work / "deflated.zip"
            write_deflated(source)
            unzip = Case("unzip -t", ["unzip", "-tqq", str(source)], output=False)
            size = f"{source.stat().st_size / 1e6:.0f} MB"
            one = Case("fix-crc 1 job", [cli, "-q", "-f", "--fix-crc", "--no-cross-ref", "--jobs", "1", str(source)])
            two = Case("fix-crc 2 jobs", [cli, "-q", "-f", "--fix-crc", "--no-cross-ref", "--jobs", "2", str(source)])
            pairs.append((f"--fix-crc on {size} deflated, 1 job, time vs unzip -t", one, unzip, 0.45))
            pairs.append((f"--fix-crc on {size} deflated, 2 jobs, time vs unzip -t", two, unzip, 0.25))
            pairs.append((f"--fix-crc on {size} deflated, 2 jobs, time vs 1 job", two, one, 0.6))
        if "batch" not in skip:
            names = write_damaged_batch(work / "batch")
            out_dir = work / "batch-out"
            out_dir.mkdir()
            batch = [cli, "-q", "-f", "-d", str(out_dir)]
            one = Case("batch 1 job", [*batch, "--jobs", "1", "--batch", *names], output=False)
            two = Case("batch 2 jobs", [*batch, "--jobs", "2", "--batch", *names], output=False)
            pairs.append((f"--batch of {len(names)} damaged archives, 2 jobs, time vs 1 job", two, one, 0.6))
        if "tiny" not in skip:
            for count in args.counts:
                source = generate(work, "tiny", count, "no-directory")
                zip_ff = Case(f"{count} zip -FF", ["zip", "-FF", str(source), "--out"], yes=True)
                pairs.append((f"{count} tiny entries, default, time vs zip -FF",
                              Case(f"{count} default", [cli, "-q", "-f", str(source)]), zip_ff, 1.5))
                pairs.append((f"{count} tiny entries, options off, time vs zip -FF",
                              *cli_cases(cli, f"{count} off", OFF, source, zip_ff), 1.0))
                lost = generate(work, "tiny", count, "lost-headers")
                pairs.append((f"{count} tiny entries, directory intact, 1 in 10 headers lost, default, time vs zip -FF",
                              Case(f"{count} lost default", [cli, "-q", "-f", str(lost)]),
                              Case(f"{count} lost zip -FF", ["zip", "-FF", str(lost), "--out"], yes=True), None))
        if "signatures" not in skip:
            source = work / "signatures.bin"
            write_signatures(source)
            pairs.append(("1 GiB of local-header signatures, default, time vs zip -FF",
                          Case("signatures default", [cli, "-q", "-f", str(source)]),
                          Case("signatures zip -FF", ["zip", "-FF", str(source), "--out"], yes=True), 1.0))
        cases = list({id(c): c for _, ours, anchor, _ in pairs for c in (ours, anchor)}.values())
        for c in cases:
            c.command = [str(part) for part in c.command]
        cat_warm = [p for p in work.rglob("*") if p.is_file()]
        subprocess.run(["cat", *map(str, cat_warm)], stdout=subprocess.DEVNULL, check=True)  # into the page cache
        run_rounds(cases, args.rounds, work)
        for figure, ours, anchor, goal in pairs:
            cells, value = ratio_cells(ours, anchor, lambda r: r.wall)
            cpu_cells, _ = ratio_cells(ours, anchor, lambda r: max(r.cpu, 0.01))
            met = "-" if goal is None else "yes" if value <= goal else "NO"
            rows.append([figure, f"{median(ours, lambda r: r.wall):.3f} s", f"{median(anchor, lambda r: r.wall):.3f} s",
                         cells, cpu_cells, "-" if goal is None else f"<= {goal:.2f}", met])
        if "tiny" not in skip:
            largest = max(args.counts)
            for figure, prefix in (("", ""), (", directory intact, 1 in 10 headers lost", "lost ")):
                ours = next(c for c in cases if c.name == f"{largest} {prefix}default")
                anchor = next(c for c in cases if c.name == f"{largest} {prefix}zip -FF")
                peak = median(ours, lambda r: r.peak)
                rows.append([f"peak memory, {largest} tiny entries{figure}, default", f"{peak:.1f} MiB",
                             f"{median(anchor, lambda r: r.peak):.1f} MiB", "-", "-", "<= 48 MiB",
                             "yes" if peak <= 48 else "NO"])
        if "signatures" not in skip:
            ours = next(c for c in cases if c.name == "signatures default")
            anchor = next(c for c in cases if c.name == "signatures zip -FF")
            rows.append(["peak memory, 1 GiB of local-header signatures, default",
                         f"{median(ours, lambda r: r.peak):.1f} MiB", f"{median(anchor, lambda r: r.peak):.1f} MiB",
                         "-", "-", "<= 17 MiB (as before)", "yes" if median(ours, lambda r: r.peak) <= 17 else "NO"])
        if "fix-crc" not in skip:
            two = next(c for c in cases if c.name == "fix-crc 2 jobs")
            peak = median(two, lambda r: r.peak)
            goal = 16 + 8 * 2
            rows.append(["peak memory, --fix-crc, 2 jobs", f"{peak:.1f} MiB", "-", "-", "-", f"<= {goal} MiB",
                         "yes" if peak <= goal else "NO"])
        if "decode" not in skip:
            rows += decode_rows(build, args.decode_rounds)
    finally:
        shutil.rmtree(work)
    print(f"\n{args.rounds} rounds, wall-clock medians; ratios: median (spread) of ours / anchor per round\n")
    print_table(["figure", "ours", "anchor", "wall ratio", "cpu ratio", "goal", "met"], rows)


if __name__ == "__main__":
    main()
