#!/usr/bin/env python3
"""Real reports of tovik-cli against docs/report.schema.json.

Runs tovik-cli over the landed fixtures and a few archives made here (a
repair of each, a check of the batch, a batch with skipped, refused and
failed files, a rescue), validates every report with python's jsonschema,
and checks that docs/report.md names every field the reports hold.

  report_schema.py TOVIK_CLI
"""
import json
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

import jsonschema

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
FIXTURES = HERE.parent / "fixtures"


def run(cli, *args):
    subprocess.run([cli, "-q", "-f", *args], stdin=subprocess.DEVNULL, capture_output=True)


def keys(value, found):
    """Every object key anywhere in `value`."""
    if isinstance(value, dict):
        for key, inner in value.items():
            found.add(key)
            keys(inner, found)
    elif isinstance(value, list):
        for inner in value:
            keys(inner, found)
    return found


def reports(cli, work):
    sources = [p for p in sorted(FIXTURES.iterdir()) if p.suffix.lower() != ".md"]
    damaged = work / "damaged.zip"
    with zipfile.ZipFile(damaged, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", "alpha " * 500)
        z.writestr("b.txt", "bravo")
    data = bytearray(damaged.read_bytes())
    data[45] ^= 0x04
    damaged.write_bytes(bytes(data[: data.find(b"PK\x01\x02")]))
    (work / "damaged_fixed.zip").write_bytes(b"an earlier output")
    runs = {
        "fixtures": ["--batch", "-d", str(work / "out"), *map(str, sources)],
        "check": ["--test", "--batch", *map(str, sources)],
        "mixed": ["-n", "--batch", str(damaged), str(work / "damaged_fixed.zip"), str(work / "gone.zip"),
                  str(FIXTURES / "PROVENANCE.md")],
        "rescue": ["--rescue", str(work / "rescued"), str(damaged), str(work / "rescued.zip")],
        "single": [str(FIXTURES / "lz-testfile-truncated.zip"), str(work / "single.zip")],
    }
    for name, args in runs.items():
        report = work / f"{name}.json"
        run(cli, "--report", str(report), *args)
        yield name, json.loads(report.read_text("utf-8"))


def main():
    cli = sys.argv[1]
    schema = json.loads((ROOT / "docs" / "report.schema.json").read_text("utf-8"))
    documented = set(re.findall(r"`([A-Za-z]+)`", (ROOT / "docs" / "report.md").read_text("utf-8")))
    validator = jsonschema.Draft202012Validator(schema)
    failures = 0
    seen = set()
    with tempfile.TemporaryDirectory() as tmp:
        for name, report in reports(cli, Path(tmp)):
            for error in validator.iter_errors(report):
                failures += 1
                print(f"FAIL: {name}: {error.json_path}: {error.message}")
            keys(report, seen)
    for key in sorted(seen - documented):
        failures += 1
        print(f"FAIL: the field {key} is not in docs/report.md")
    if "rescue" not in seen:
        failures += 1
        print("FAIL: no report held a rescue: the runs no longer cover every field")
    print(f"{failures} failed" if failures else "report_schema: every report is valid")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
