#!/usr/bin/env python3
"""A repair keeps what the archive says about each entry.

For archives from several writers (see archive_writers.py), each intact,
with bytes put in front, with wiped local headers and with one local header
lost, repaired through tovik-cli: every entry whose central record survived
shows in `zipinfo -v` the same host, version made by, external attributes
and comment as in the original, `unzip -l` shows the same names, and the
archive comment is the original's. Then a repaired self-extracting file
extracts café.txt by its name and the script as an executable.

  entry_metadata.py TOVIK_CLI
"""
import os
import re
import subprocess
import sys
import tempfile
import shutil
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import archive_writers  # noqa: E402

# The lines of `zipinfo -v` that tell what the directory said of an entry.
KEPT_FIELDS = ("file system or operating system of origin:", "version of encoding software:",
               "Unix file attributes", "MS-DOS file attributes", "non-MSDOS external file attributes:")


def output_of(args):
    return subprocess.run(args, capture_output=True, env={**os.environ, "LC_ALL": "C.UTF-8"}).stdout.decode(
        "utf-8", "replace")


def entry_facts(archive):
    """Name -> (the kept zipinfo -v lines, the comment) for every entry."""
    facts = {}
    for block in re.split(r"\nCentral directory entry #\d+:\n-+\n", output_of(["zipinfo", "-v", archive]))[1:]:
        lines = block.splitlines()
        # zipinfo notes bytes between entries it did not expect before the name.
        name = next(line.strip() for line in lines if line.strip() and not line.strip().startswith("There are"))
        kept = tuple(line.strip() for line in lines if line.strip().startswith(KEPT_FIELDS))
        comment = re.search(r"file comment begins -+\n(.*?)\n-+ file comment ends", block, re.S)
        facts[name] = (kept, comment.group(1) if comment else None)
    return facts


def listed_names(archive):
    lines = output_of(["unzip", "-l", archive]).splitlines()
    rows = lines[lines.index(next(l for l in lines if l.startswith("---------"))) + 1:]
    names = []
    for row in rows:
        if row.startswith("---------"):
            break
        names.append(row.split(None, 3)[3])
    return sorted(names)


def archive_comment(archive):
    text = output_of(["unzip", "-z", archive])
    return text.split("\n", 1)[1].strip() if "\n" in text else ""


def repair(cli, source, target, options):
    status = subprocess.run([cli, "-q", "-f", *options, source, target], stdin=subprocess.DEVNULL,
                            capture_output=True).returncode
    return status


def check_table(cli, work):
    failures = []
    for writer in archive_writers.WRITERS:
        if not archive_writers.writer_available(writer):
            print(f"note: no program for {writer}; its rows are skipped")
            continue
        original = work / f"{writer}.zip"
        original.write_bytes(archive_writers.make_archive(writer, work / "making"))
        expected_facts, expected_names = entry_facts(original), listed_names(original)
        expected_comment = archive_comment(original)
        for damage, (apply, options) in archive_writers.DAMAGES.items():
            row = f"{writer} {damage}"
            damaged, repaired = work / f"{writer}-{damage}.zip", work / f"{writer}-{damage}-fixed.zip"
            damaged.write_bytes(apply(original.read_bytes()))
            status = repair(cli, damaged, repaired, options)
            if status != 0:
                failures.append(f"{row}: tovik-cli exited {status}")
                continue
            facts = entry_facts(repaired)
            for name, expected in expected_facts.items():
                if facts.get(name) != expected:
                    failures.append(f"{row}: {name}\n  before {expected}\n  after  {facts.get(name)}")
            if listed_names(repaired) != expected_names:
                failures.append(f"{row}: unzip -l names {listed_names(repaired)}, not {expected_names}")
            if archive_comment(repaired) != expected_comment:
                failures.append(f"{row}: archive comment {archive_comment(repaired)!r}, not {expected_comment!r}")
    return failures


def check_names_without_directory(cli, work):
    """No record survives: a UTF-8 name beyond ASCII is vouched for, so that
    unzip and python both show it; a CP437 name is left for readers to take
    as CP437, which python then shows right."""
    failures = []
    for writer, expected in (("python", "café.txt"), ("7z", "café.txt"), ("info-zip-X", "café.txt"),
                             ("windows-cp437", "café.txt")):
        if not archive_writers.writer_available(writer):
            continue
        damaged, repaired = work / f"{writer}-nodir.zip", work / f"{writer}-nodir-fixed.zip"
        damaged.write_bytes(archive_writers.directory_zeroed(archive_writers.make_archive(writer, work / "making")))
        status = repair(cli, damaged, repaired, [])
        if status != 0:
            failures.append(f"{writer} without directory: tovik-cli exited {status}")
            continue
        readers = {"python": output_of([sys.executable, "-c", "import sys, zipfile; "
                                        "print(*zipfile.ZipFile(sys.argv[1]).namelist(), sep='\\n')", repaired])}
        if writer != "windows-cp437":  # unzip shows no CP437 name right, the original's neither
            readers["unzip -l"] = "\n".join(listed_names(repaired))
        for reader, names in readers.items():
            if expected not in names.splitlines():
                failures.append(f"{writer} without directory: {reader} shows {names.splitlines()}")
    return failures


def check_self_extractor(cli, work):
    original = work / "sfx-source.zip"
    original.write_bytes(archive_writers.make_archive("info-zip", work / "making"))
    damaged = work / "sfx-damaged.zip"
    damaged.write_bytes(archive_writers.damaged_local_headers(original.read_bytes()))
    program = work / "setup.exe"
    status = repair(cli, damaged, program, [])
    if status != 0:
        return [f"self-extractor: tovik-cli exited {status}"]
    folder = work / "extracted"
    subprocess.run([program, "--console", "-d", folder], capture_output=True, stdin=subprocess.DEVNULL)
    failures = []
    cafe = folder / "café.txt"
    if not cafe.is_file():
        found = sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []
        failures.append(f"self-extractor: no café.txt among {found}")
    script = folder / "script.sh"
    if not script.is_file() or not os.stat(script).st_mode & 0o100:
        failures.append("self-extractor: script.sh missing or not executable")
    return failures


def main():
    cli = Path(sys.argv[1]).resolve()
    with_self_extractor = "--self-extractor" in sys.argv[2:]
    work = Path(tempfile.mkdtemp(prefix="kelvane-metadata."))
    try:
        failures = check_table(cli, work) + check_names_without_directory(cli, work)
        if with_self_extractor:
            failures += check_self_extractor(cli, work)
    finally:
        shutil.rmtree(work)
    for failure in failures:
        print(f"FAILED {failure}")
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
