#!/usr/bin/env python3
"""Size and start-up time of the Windows self-extractor under Wine.

The stub (build/resources/wrenlet-stripped.exe, as the repair programs embed
it) gets a small archive appended (one stored file, made by Info-ZIP zip,
offsets fixed with `zip -A`). With one Wine server kept running for all
runs, each command below is started ROUNDS times, the two interleaved, and
the median wall time of each is shown:

  baseline    wine cmd /c exit             what Wine alone costs to start a program
  stub        wine setup.exe --console -l  the stub starts, reads its archive,
                                           lists it and ends

The stub's own start-up is the difference of the two medians. The goal is
that the stub stays a few hundred KiB and adds little to Wine's own start.

  bench/stub_startup.py --prefix build/wine-prefix [--stub build/resources/wrenlet-stripped.exe] [--rounds 15]

The prefix is made by `ctest -R WinePrefix` (tests/windows/wine_checks.py).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time
from pathlib import Path


def wine_environment(prefix):
    env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    env.update(WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEARCH="win64", WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def seconds_to_run(command, env, cwd):
    start = time.perf_counter()
    run = subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if run.returncode != 0:
        raise SystemExit(f"{' '.join(command)} exited {run.returncode}")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--prefix", required=True, type=Path)
    parser.add_argument("--stub", default="build/resources/wrenlet-stripped.exe", type=Path)
    parser.add_argument("--rounds", default=15, type=int)
    args = parser.parse_args()
    prefix = args.prefix.resolve()
    env = wine_environment(prefix)
    work = Path(tempfile.mkdtemp(prefix="kelvane-stub-startup."))
    try:
        (work / "hello.txt").write_text("hello\n")
        subprocess.run(["zip", "-q", "-0", "archive.zip", "hello.txt"], cwd=work, check=True)
        setup = work / "setup.exe"
        setup.write_bytes(args.stub.read_bytes() + (work / "archive.zip").read_bytes())
        subprocess.run(["zip", "-q", "-A", setup], check=True)
        commands = {"baseline": ["wine", "cmd", "/c", "exit"], "stub": ["wine", str(setup), "--console", "-l"]}
        subprocess.run(["wineserver", "-p"], env=env, check=True)
        for command in commands.values():  # the first start loads what later ones find ready
            seconds_to_run(command, env, work)
        times = {label: [] for label in commands}
        for _ in range(args.rounds):
            for label, command in commands.items():
                times[label].append(seconds_to_run(command, env, work))
        medians = {label: statistics.median(values) for label, values in times.items()}
        print(f"stub size: {args.stub.stat().st_size:,} bytes ({args.stub.stat().st_size / 1024:.0f} KiB)")
        for label, median in medians.items():
            print(f"{label:9s} median {median * 1000:7.1f} ms over {args.rounds} runs "
                  f"(min {min(times[label]) * 1000:.1f}, max {max(times[label]) * 1000:.1f})")
        print(f"stub start-up beyond Wine's own: {(medians['stub'] - medians['baseline']) * 1000:.1f} ms")
    finally:
        subprocess.run(["wineserver", "-k"], env=env)
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
