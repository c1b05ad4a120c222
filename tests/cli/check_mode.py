#!/usr/bin/env python3
"""tovik-cli --test against the repair it stands for.

For every landed fixture, a check (--test) must report the same entries and
totals as a repair with the same options, write nothing at all, and exit
with the status its outcome documents; a table of archives made by python's
zipfile, each with one kind of fault, pins the outcome itself.

  check_mode.py TOVIK_CLI
"""
import json
import os
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
FIXTURES = HERE.parent / "fixtures"
STATUS_OF = {"sound": 0, "repairable": 3, "hopeless": 1}
failures = []


def run(cli, *args):
    return subprocess.run([cli, "-q", *args], stdin=subprocess.DEVNULL, capture_output=True).returncode


def listing(folder):
    return sorted((p.name, p.stat().st_size, p.stat().st_mtime_ns) for p in folder.iterdir())


def report_of(path):
    return json.loads(path.read_text("utf-8"))["files"][0]


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def compare_with_repair(cli, source, work):
    """One fixture: the check's report equals the repair's, and it writes nothing."""
    for options in ([], ["--no-cross-ref"], ["--repair-gap"]):
        label = f"{source.name} {' '.join(options)}"
        repaired_report, tested_report = work / "repaired.json", work / "tested.json"
        repair_status = run(cli, "-f", *options, "--report", str(repaired_report), str(source), str(work / "out.zip"))
        folder = work / "untouched"
        folder.mkdir(exist_ok=True)
        copy = folder / source.name
        copy.write_bytes(source.read_bytes())
        before = listing(folder)
        test_status = run(cli, "-t", *options, "--temp-dir", str(work), "--report", str(tested_report), str(copy))
        check(listing(folder) == before, f"{label}: the check wrote beside the damaged file")
        repaired, tested = report_of(repaired_report), report_of(tested_report)
        check(tested["entries"] == repaired["entries"], f"{label}: entries differ from the repair's")
        check(tested["totals"] == repaired["totals"], f"{label}: totals differ from the repair's")
        check(STATUS_OF[tested["outcome"]] == test_status, f"{label}: status {test_status} for {tested['outcome']}")
        # A repair that wrote an output means the archive is not hopeless;
        # one that found every entry whole leaves sound or structural damage.
        check((repair_status == 1) == (tested["outcome"] == "hopeless"), f"{label}: repair {repair_status}, "
              f"check {tested['outcome']}")
        if repair_status == 3:
            check(tested["outcome"] == "repairable", f"{label}: damaged entries but {tested['outcome']}")
        copy.unlink()


def sound(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", "alpha " * 100)
        z.writestr("b/c.txt", "charlie")


def cut_off(path):
    sound(path)
    data = path.read_bytes()
    path.write_bytes(data[: len(data) - 30])


def without_directory(path):
    sound(path)
    data = path.read_bytes()
    path.write_bytes(data[: data.find(b"PK\x01\x02")])


def junk_in_front(path):
    sound(path)
    path.write_bytes(b"junk" * 10 + path.read_bytes())


def flipped_byte(path):
    sound(path)
    data = bytearray(path.read_bytes())
    data[40] ^= 0x10  # inside a.txt's deflated data
    path.write_bytes(bytes(data))


def no_archive(path):
    path.write_bytes(b"just text, no header in it\n" * 20)


CASES = [  # (how the archive is made, its outcome)
    (sound, "sound"),
    (cut_off, "repairable"),
    (without_directory, "repairable"),
    (junk_in_front, "repairable"),
    (flipped_byte, "repairable"),
    (no_archive, "hopeless"),
]


def main():
    cli = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        for fixture in sorted(FIXTURES.iterdir()):
            if fixture.suffix.lower() != ".md":
                compare_with_repair(cli, fixture, work)
        for make, outcome in CASES:
            source = work / f"{make.__name__}.zip"
            make(source)
            report = work / f"{make.__name__}.json"
            status = run(cli, "--test", "--report", str(report), str(source))
            found = report_of(report)["outcome"]
            check(found == outcome, f"{make.__name__}: {found}, not {outcome}")
            check(status == STATUS_OF[outcome], f"{make.__name__}: status {status}")
            compare_with_repair(cli, source, work)
    print(f"{len(failures)} failed" if failures else "check_mode: every case holds")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
