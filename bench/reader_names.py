#!/usr/bin/env python3
"""Which name each reader shows for a non-ASCII entry after a repair.

Archives from several writers (tests/cli/archive_writers.py) are repaired
with each given tovik-cli, once whole and once with their central directory
zeroed (no record survives, so the repair alone decides what the directory
says). The repaired archive is then read by unzip -l, zipinfo, python's
zipfile, 7z l (when installed) and by the self-extractor built into that
tovik-cli (an output named .exe, listed with --console -l). The table shows
the name each reader gives the entry written as "café.txt".

  reader_names.py LABEL=TOVIK_CLI [LABEL=TOVIK_CLI ...]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "cli"))
import archive_writers  # noqa: E402

WRITERS = ["info-zip", "info-zip-X", "python", "7z", "bsdtar", "windows-cp437"]
ENV = {**os.environ, "LC_ALL": "C.UTF-8"}


def shown(args):
    out = subprocess.run(args, capture_output=True, env=ENV, stdin=subprocess.DEVNULL).stdout
    lines = out.decode("utf-8", "replace").splitlines()
    hits = [line for line in lines if "caf" in line and ".txt" in line and "Archive" not in line]
    if not hits:
        return "(none)"
    line = hits[0]
    return line[line.index("caf", max(line.rfind(" ", 0, line.index("caf")), 0)):].strip()


def python_name(archive):
    try:
        with zipfile.ZipFile(archive) as z:
            return next((n for n in z.namelist() if "caf" in n), "(none)")
    except zipfile.BadZipFile as e:
        return f"error: {e}"


def readers(zip_path, exe_path):
    row = {
        "unzip -l": shown(["unzip", "-l", zip_path]),
        "zipinfo": shown(["zipinfo", zip_path]),
        "python": python_name(zip_path),
    }
    if shutil.which("7z"):
        row["7z l"] = shown(["7z", "l", zip_path])
    row["wrenlet -l"] = shown([exe_path, "--console", "-l"]) if exe_path.exists() else "(no output)"
    return row


def main():
    clis = dict(arg.split("=", 1) for arg in sys.argv[1:])
    work = Path(tempfile.mkdtemp(prefix="kelvane-names."))
    try:
        print("| writer | directory | tovik-cli | " + " | ".join(
            ["unzip -l", "zipinfo", "python", "7z l", "wrenlet -l"]) + " |")
        print("|---" * 8 + "|")
        for writer in WRITERS:
            if not archive_writers.writer_available(writer):
                continue
            original = archive_writers.make_archive(writer, work / "making")
            for damage, data in (("kept", original), ("zeroed", archive_writers.directory_zeroed(original))):
                source = work / "source.zip"
                source.write_bytes(data)
                for label, cli in clis.items():
                    out_zip, out_exe = work / "out.zip", work / "out.exe"
                    for out in (out_zip, out_exe):
                        out.unlink(missing_ok=True)
                        subprocess.run([cli, "-q", "-f", source, out], capture_output=True, stdin=subprocess.DEVNULL)
                    row = readers(out_zip, out_exe)
                    print(f"| {writer} | {damage} | {label} | " + " | ".join(row.values()) + " |")
            (work / "original.zip").write_bytes(original)
            row = readers(work / "original.zip", work / "none.exe")
            print(f"| {writer} | original | - | " + " | ".join(row.values()) + " |")
    finally:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
