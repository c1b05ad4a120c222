#!/usr/bin/env python3
"""Repairs a fixed set of archives and compares what comes out with a record.

Speed work must not change a single output byte. This test builds a corpus
(the fixtures, damaged variants of them, generated archives the size of the
buffers and entry counts the engine cares about, and the hostile floods of
bench/), repairs each file with several option sets through tovik-cli, and
compares the SHA-256 of the output archive, of the saved log (without its
timing line) and of the damage report with output_checksums.txt.

  output_identity.py TOVIK_CLI              compare (the test)
  output_identity.py TOVIK_CLI --record     write output_checksums.txt anew
  --jobs N                                  repair with N threads; every
                                            count must give the same record

The record also holds each generated input's checksum: an input made
differently on another machine (another zlib behind python's zipfile) cannot
be compared, and its cases are skipped with a note instead of failing.
"""
import hashlib
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
FIXTURES = HERE.parent / "fixtures"
GENERATOR = HERE.parents[1] / "bench" / "hostile_inputs_gen.py"
RECORD = HERE / "output_checksums.txt"
MIB = 1 << 20
DATE = (2024, 1, 1, 0, 0, 0)

OPTION_SETS = {
    "default": [],
    "off": ["--no-fix-crc", "--no-cross-ref"],
    "gap": ["--repair-gap"],
    "text-padding-keep": ["--text-by-ext", "--padding", "--keep-stub", "--no-fix-crc"],
}


def sha(data):
    return hashlib.sha256(data).hexdigest()


# Damage that needs no parsing, so it applies to broken fixtures as well.
def cut(data):
    return data[: len(data) * 3 // 5]


def directory_zeroed(data):
    start = data.find(b"PK\x01\x02")
    return data if start < 0 else data[:start] + bytes(len(data) - start)


def flipped(data):
    at = len(data) * 2 // 5
    return data[:at] + bytes([data[at] ^ 0x5A]) + data[at + 1 :] if data else data


DAMAGES = {"cut": cut, "nodir": directory_zeroed, "flip": flipped}


def random_bytes(rng, size):
    return rng.getrandbits(size * 8).to_bytes(size, "little")


def zip_bytes(entries, method=zipfile.ZIP_DEFLATED, unseekable=False):
    """An archive of (name, data) pairs; unseekable output gives data descriptors."""
    out = io.BytesIO()
    target = out
    if unseekable:
        class Unseekable(io.RawIOBase):
            def writable(self):
                return True

            def write(self, b):
                return out.write(b)

        target = Unseekable()
    with zipfile.ZipFile(target, "w", method) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name, date_time=DATE), data, method)
    return out.getvalue()


def text(rng, size):
    words = [b"alpha", b"beta", b"gamma", b"delta", b"kelvane", b"entry", b"\n", b"0123456789"]
    return b" ".join(rng.choice(words) for _ in range(size // 6))[:size]


def stored_big(rng):
    # Entries of 3 MiB straddle every buffer boundary the source stream may use.
    return zip_bytes([(f"part{i:02d}.bin", random_bytes(rng, 3 * MIB + i)) for i in range(12)], zipfile.ZIP_STORED)


def deflated_wrong_crcs(rng):
    data = bytearray(zip_bytes([(f"doc{i}.txt", text(rng, 2 * MIB + 17 * i)) for i in range(6)]
                               + [("noise.bin", random_bytes(rng, MIB))]))
    # Stored CRCs made wrong in the local headers and the directory alike.
    for sig, crc_at in ((b"PK\x03\x04", 14), (b"PK\x01\x02", 16)):
        start = 0
        for n in range(99):
            start = data.find(sig, start)
            if start < 0:
                break
            if n % 2 == 0:
                data[start + crc_at] ^= 0xFF
            start += 4
    return bytes(data)


def descriptors(rng):
    return zip_bytes([(f"d{i}.txt", text(rng, 100_000 + i)) for i in range(40)], unseekable=True)


def stub_and_gaps(rng):
    body = bytearray(zip_bytes([(f"dir/g{i:03d}.txt", text(rng, 3000 + i)) for i in range(200)]))
    with zipfile.ZipFile(io.BytesIO(bytes(body))) as z:
        for info in z.infolist()[3::7]:
            body[info.header_offset : info.header_offset + 30] = bytes(30)
    return random_bytes(rng, 70_000) + bytes(body)


def signatures_at_boundaries(rng):
    # Random bytes with signatures and near-signatures on both sides of each
    # 4 MiB step: the scans must find the same candidates wherever a buffer ends.
    data = bytearray(random_bytes(rng, 9 * MIB).replace(b"PK", b"Pk"))
    pieces = [b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06", b"PK\x07\x08", b"PK\x06\x06", b"PK\x03", b"P"]
    for boundary in (1, 2, 4, 8):
        for delta in range(-6, 3):
            at = boundary * MIB + delta * 5
            piece = pieces[(boundary + delta) % len(pieces)]
            data[at : at + len(piece)] = piece
    for _ in range(300):
        at = rng.randrange(len(data) - 8)
        piece = rng.choice(pieces)
        data[at : at + len(piece)] = piece
    return bytes(data)


def info_zip(work):
    # Info-ZIP zip without extra fields or the clock: the same bytes each time.
    src = work / "infozip-src"
    src.mkdir()
    rng = random.Random(7)
    for i in range(30):
        path = src / f"sub{i % 3}" / f"file{i}.txt"
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(text(rng, 5000 * i + 1))
    for path in sorted(src.rglob("*"), reverse=True):
        os.utime(path, (1_700_000_000, 1_700_000_000))
    out = work / "infozip.zip"
    subprocess.run(["zip", "-q", "-X", "-r", "-D", out, "."], cwd=src, check=True,
                   env={**os.environ, "TZ": "UTC"})
    shutil.rmtree(src)
    return out.read_bytes()


def generated(work):
    rng = random.Random(20261215)
    inputs = {
        "stored-big.zip": stored_big(rng),
        "deflated-wrong-crcs.zip": deflated_wrong_crcs(rng),
        "descriptors.zip": descriptors(rng),
        "stub-and-gaps.exe": stub_and_gaps(rng),
        "signatures.bin": signatures_at_boundaries(rng),
    }
    inputs["stored-big-nodir.zip"] = directory_zeroed(inputs["stored-big.zip"])
    inputs["infozip.zip"] = info_zip(work)
    inputs["infozip-nodir.zip"] = directory_zeroed(inputs["infozip.zip"])
    for args in (["tiny", "3000", "no-directory"], ["tiny", "3000", "lost-headers"],
                 ["flood", "local", "300K"], ["flood", "central", "300K"], ["flood", "descriptor", "64K"]):
        out = work / ("-".join(args) + ".zip")
        subprocess.run([sys.executable, GENERATOR, *args, out], check=True)
        inputs[out.name] = out.read_bytes()
        out.unlink()
    return inputs


def corpus(work):
    """Name -> bytes of every input; fixtures first, then their damaged forms."""
    inputs = {}
    for path in sorted(FIXTURES.iterdir()):
        if path.suffix == ".md":
            continue
        data = path.read_bytes()
        inputs[f"fixture/{path.name}"] = data
        for damage, apply in DAMAGES.items():
            inputs[f"fixture/{path.name}.{damage}"] = apply(data)
    for name, data in generated(work).items():
        inputs[f"generated/{name}"] = data
    return inputs


def jobs_option(args):
    """The --jobs N of the command line, to pass on to every repair."""
    if "--jobs" not in args:
        return []
    return ["--jobs", args[args.index("--jobs") + 1]]


def repair(cli, work, source, options):
    """Checksums of the output, the log and the report of one repair."""
    out, log, report = work / "out.zip", work / "repair.log", work / "report.txt"
    for path in (out, log, report):
        path.unlink(missing_ok=True)
    status = subprocess.run([cli, "-q", "-f", "--temp-dir", str(work), "--log", str(log), "--report", str(report),
                             *options, str(source), str(out)], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    lines = [line.replace(str(work), "WORK") for line in log.read_text("utf-8", "replace").splitlines()
             if not line.startswith("Consumed time: ")] if log.exists() else []
    digest = lambda path: sha(path.read_bytes()) if path.exists() else "-"
    reported = sha(report.read_text("utf-8", "replace").replace(str(work), "WORK").encode()) if report.exists() else "-"
    return f"exit={status} out={digest(out)} log={sha(chr(10).join(lines).encode())} report={reported}"


def read_record():
    record = {}
    for line in RECORD.read_text().splitlines():
        if line and not line.startswith("#"):
            key, value = line.split("\t", 1)
            record[key] = value
    return record


def main():
    cli = Path(sys.argv[1]).resolve()
    recording = "--record" in sys.argv[2:]
    jobs = jobs_option(sys.argv[2:])
    work = Path(tempfile.mkdtemp(prefix="kelvane-identity."))
    try:
        results = {}
        for name, data in corpus(work).items():
            source = work / "input" / name
            source.parent.mkdir(parents=True, exist_ok=True)
            source.write_bytes(data)
            results[f"input {name}"] = sha(data)
            for label, options in OPTION_SETS.items():
                results[f"repair {label} {name}"] = repair(cli, work, source, options + jobs)
            source.unlink()
    finally:
        shutil.rmtree(work)

    if recording:
        lines = ["# Written by output_identity.py --record; one line a key, tab, value."]
        lines += [f"{key}\t{value}" for key, value in results.items()]
        RECORD.write_text("\n".join(lines) + "\n")
        print(f"recorded {len(results)} checksums in {RECORD}")
        return 0

    record = read_record()
    changed_inputs = {key[len("input "):] for key, value in results.items()
                      if key.startswith("input ") and record.get(key) != value}
    failures = []
    for key, value in results.items():
        if key.startswith("input "):
            continue
        name = key.split(" ", 2)[2]
        if name in changed_inputs:
            continue
        if record.get(key) != value:
            failures.append(f"{key}\n  recorded {record.get(key)}\n  now      {value}")
    for name in sorted(changed_inputs):
        print(f"note: input {name} is made differently here; its repairs are not compared")
    for failure in failures:
        print(f"CHANGED {failure}")
    missing = set(record) - set(results)
    for key in sorted(missing):
        print(f"MISSING {key}")
    compared = len(results) - len(changed_inputs) * (1 + len(OPTION_SETS))
    print(f"{compared} checksums compared, {len(failures)} changed, {len(missing)} missing")
    return 1 if failures or missing else 0


if __name__ == "__main__":
    sys.exit(main())
