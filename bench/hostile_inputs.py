#!/usr/bin/env python3
"""Peak memory and scaling of tovik-cli on hostile and large inputs.

  memory   1 GiB floods made by hostile_inputs_gen.py (descriptor signatures,
           minimal local headers, minimal central headers, random bytes):
           peak memory of `tovik-cli -f -q`, with default options and with
           --repair-gap. The goal is under 64 MiB for each.
  scaling  archives of 10k, 100k and 1M tiny deflated entries: tovik-cli with
           default options and with --no-fix-crc --no-cross-ref on the archive
           whose central directory is zeroed, with --repair-gap on the one whose
           every tenth local header is zeroed; Info-ZIP's `zip -FF` on both.
           Seconds, microseconds per entry and peak memory; the time per entry
           should not grow with the count.
  profile  massif (valgrind) on one 64 MiB flood: where the peak memory goes.

Peak memory is GNU time's maximum resident set. The machine is shared, so
every round runs each case once, in turn, and a cell shows the median of the
rounds with the spread (min-max). Wall-clock time suffers from other load;
CPU time (user + system) much less, and both are shown. Outputs are checked
outside the timing, in the first round: entries counted, `unzip -tqq` passed.

Needs GNU time (/usr/bin/time), zip and unzip (bash scripts/setup.sh installs
them; valgrind only for profile) and a build of tovik-cli:
  bash scripts/setup.sh
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_BENCH=ON
  cmake --build build-bench -j2 --target tovik-cli
  bench/hostile_inputs.py --build build-bench memory
  bench/hostile_inputs.py --build build-bench scaling
  bench/hostile_inputs.py --build build-bench profile central

Inputs and outputs go to a fresh folder under $BENCH_DIR (default /tmp) that
is removed at the end. memory needs about 4 GiB for its inputs and 5 GiB
while the flood of local headers is repaired (34 million entries: the output
and the directory spilled beside it), and 2 GiB in the temporary folder while
the flood of central headers is scanned (23 million records spilled there);
scaling needs about 400 MiB.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

GENERATOR = Path(__file__).with_name("hostile_inputs_gen.py")
FLOODS = ["descriptor", "local", "central", "random"]
MEMORY_GOAL_MIB = 64
OPTIONS_OFF = ["--no-fix-crc", "--no-cross-ref"]


@dataclass
class Run:
    status: int
    wall: float  # seconds
    cpu: float   # user + system seconds
    peak: float  # MiB


@dataclass
class Case:
    name: str
    command: list          # the output path follows
    entries: int = 0       # expected in the output; 0: not checked
    yes: bool = False      # answers every question with "y"
    output: bool = True    # False: the command names no output of its own
    runs: list = field(default_factory=list)
    check: str = ""


def generate(work, *args):
    # zip looks for NAME.zip when NAME has no extension of its own.
    out = work / ("-".join(map(str, args)) + ".zip")
    subprocess.run([sys.executable, GENERATOR, *map(str, args), out], check=True)
    return out


def measure(command, stdin):
    """Runs the command under GNU time, with no output on the terminal."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        status = subprocess.run(["/usr/bin/time", "-v", "-o", report.name, *command], stdin=stdin,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        wall = time.perf_counter() - start
        fields = dict(line.strip().rsplit(": ", 1) for line in report if ": " in line)
    cpu = float(fields["User time (seconds)"]) + float(fields["System time (seconds)"])
    return Run(status, wall, cpu, int(fields["Maximum resident set size (kbytes)"]) / 1024)


def run_once(case, out):
    out.unlink(missing_ok=True)
    command = [*case.command, str(out)] if case.output else case.command
    if not case.yes:
        return measure(command, subprocess.DEVNULL)
    yes = subprocess.Popen(["yes"], stdout=subprocess.PIPE)
    try:
        return measure(command, yes.stdout)
    finally:
        yes.kill()
        yes.wait()
        yes.stdout.close()


def check_output(case, out, status):
    """What the first round's output holds, for the table."""
    if status != 0 or not out.exists():
        return f"exit {status}"
    listed = subprocess.run(["unzip", "-Z1", out], capture_output=True).stdout.count(b"\n")
    tested = subprocess.run(["unzip", "-tqq", out], capture_output=True).returncode == 0
    return f"{listed}/{case.entries} {'ok' if tested else 'FAILED unzip -t'}"


def run_rounds(cases, rounds, work):
    out = work / "out.zip"
    for r in range(rounds):
        for case in cases:
            run = run_once(case, out)
            case.runs.append(run)
            if r == 0:
                case.check = check_output(case, out, run.status) if case.entries else f"exit {run.status}"
            out.unlink(missing_ok=True)
            print(f"round {r + 1}/{rounds} {case.name}: {run}", file=sys.stderr, flush=True)


def spread(values, digits):
    return f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})"


def print_table(header, rows):
    widths = [max(len(str(row[i])) for row in [header, *rows]) for i in range(len(header))]
    for row in [header, ["-" * w for w in widths], *rows]:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |")


def memory(cli, work, args):
    cases = []
    for kind in FLOODS:
        source = generate(work, "flood", kind, args.flood_size)
        for options in ([], ["--repair-gap"]):
            name = f"{kind} {' '.join(options) or 'default'}"
            cases.append(Case(name, [cli, "-f", "-q", *options, source]))
    run_rounds(cases, args.rounds, work)
    print(f"\nPeak memory on {args.flood_size} floods, {args.rounds} rounds: median (min-max)\n")
    rows = []
    for c in cases:
        peaks = [r.peak for r in c.runs]
        verdict = "yes" if max(peaks) < MEMORY_GOAL_MIB else "NO"
        rows.append([c.name, c.check, spread(peaks, 1), verdict, spread([r.wall for r in c.runs], 1),
                     spread([r.cpu for r in c.runs], 1)])
    print_table(["input, options", "result", "peak MiB", f"< {MEMORY_GOAL_MIB} MiB", "wall s", "cpu s"], rows)


def scaling(cli, work, args):
    cases = []
    for count in args.counts:
        bare = generate(work, "tiny", count, "no-directory")
        lost = generate(work, "tiny", count, "lost-headers")
        zip_ff = ["timeout", str(args.zip_timeout), "zip", "-FF"]
        cases += [
            Case(f"{count} tovik default", [cli, "-f", "-q", bare], count),
            Case(f"{count} tovik options off", [cli, "-f", "-q", *OPTIONS_OFF, bare], count),
            Case(f"{count} tovik --repair-gap", [cli, "-f", "-q", "--repair-gap", lost], count),
            Case(f"{count} zip -FF", [*zip_ff, bare, "--out"], count, yes=True),
            Case(f"{count} zip -FF lost headers", [*zip_ff, lost, "--out"], count, yes=True),
        ]
    run_rounds(cases, args.rounds, work)
    print(f"\nTiny entries, {args.rounds} rounds: median (min-max); us/entry from the medians\n")
    rows = []
    for c in cases:
        count = c.entries
        wall = [r.wall for r in c.runs]
        cpu = [r.cpu for r in c.runs]
        rows.append([c.name, c.check, spread(wall, 3), f"{statistics.median(wall) / count * 1e6:.2f}",
                     spread(cpu, 3), f"{statistics.median(cpu) / count * 1e6:.2f}",
                     spread([r.peak for r in c.runs], 1)])
    print_table(["entries, tool", "output", "wall s", "wall us/entry", "cpu s", "cpu us/entry", "peak MiB"], rows)


def profile(cli, work, args):
    source = generate(work, "flood", args.kind, args.profile_size)
    massif = work / "massif.out"
    subprocess.run(["valgrind", "--tool=massif", f"--massif-out-file={massif}", cli, "-f", "-q",
                    *args.options, source, work / "out.zip"], stdout=subprocess.DEVNULL, check=False)
    subprocess.run(["ms_print", "--threshold=2", massif], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-bench", help="build folder holding src/cli/tovik-cli")
    parser.add_argument("--rounds", type=int, default=3)
    sub = parser.add_subparsers(dest="what", required=True)
    flood = sub.add_parser("memory")
    flood.add_argument("--flood-size", default="1G")
    scale = sub.add_parser("scaling")
    scale.add_argument("--counts", type=lambda t: [int(n) for n in t.split(",")], default=[10_000, 100_000, 1_000_000])
    scale.add_argument("--zip-timeout", type=int, default=1800, help="seconds before zip -FF is given up")
    prof = sub.add_parser("profile")
    prof.add_argument("kind", choices=FLOODS)
    prof.add_argument("options", nargs="*", help="tovik-cli options, after --")
    prof.add_argument("--profile-size", default="64M")
    args = parser.parse_args()

    cli = Path(args.build).resolve() / "src/cli/tovik-cli"
    if not cli.exists():
        sys.exit(f"{cli} is missing: build it first (see the top of {__file__})")
    if not Path("/usr/bin/time").exists():
        sys.exit("needs GNU time: apt-get install time")
    work = Path(tempfile.mkdtemp(prefix="kelvane-hostile.", dir=os.environ.get("BENCH_DIR", "/tmp")))
    try:
        {"memory": memory, "scaling": scaling, "profile": profile}[args.what](cli, work, args)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
