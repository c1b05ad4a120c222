#!/usr/bin/env python3
"""Measures the rule that tells a local header from bytes that only look like one.

Two questions, over every archive given:
  - With the executables given prepended as stubs, does every entry come back
    (python's zipfile lists the same names and every CRC checks)?
  - Truncated at many places, is a genuine local header ever reported as
    implausible?

Usage: bench/header_plausibility.py TOVIK_CLI ARCHIVES... --stubs EXECUTABLES...
Prints one line per check that failed and a final count.
"""
import os
import subprocess
import sys
import tempfile
import zipfile


def repair(cli, source, target):
    run = subprocess.run([cli, "-f", source, target], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    return run.stdout


def names(path):
    with zipfile.ZipFile(path) as z:
        assert z.testzip() is None
        return [i.filename for i in z.infolist()]


def main():
    cli = sys.argv[1]
    split = sys.argv.index("--stubs")
    archives, stubs = sys.argv[2:split], sys.argv[split + 1:]
    checks = failures = 0
    with tempfile.TemporaryDirectory() as work:
        damaged, fixed = os.path.join(work, "damaged.bin"), os.path.join(work, "fixed.zip")
        for archive in archives:
            data = open(archive, "rb").read()
            expected = names(archive)
            genuine = {i.header_offset for i in zipfile.ZipFile(archive).infolist()}
            for stub in stubs:
                open(damaged, "wb").write(open(stub, "rb").read() + data)
                repair(cli, damaged, fixed)
                checks += 1
                try:
                    ok = names(fixed) == expected
                except Exception:
                    ok = False
                if not ok:
                    failures += 1
                    print("stub", stub, "archive", archive, ": entries lost")
            for cut in range(1, 40):
                open(damaged, "wb").write(data[: len(data) * cut // 40])
                log = repair(cli, damaged, fixed)
                checks += 1
                rejected = {int(line.split()[-1].rstrip(".")) for line in log.splitlines()
                            if line.startswith("Skip the implausible local header at offset ")}
                if rejected & genuine:
                    failures += 1
                    print("truncated", archive, "at", cut, "/ 40: genuine header rejected", sorted(rejected & genuine))
    print(f"{checks} checks, {failures} failed")


if __name__ == "__main__":
    main()
