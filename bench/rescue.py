#!/usr/bin/env python3
"""Bytes back at their place after damage to an entry's compressed data.

Builds its own damaged set (varied content; python zipfile at levels 1/6/9,
Info-ZIP zip -9 and 7z's Deflate where installed), damages one entry's data
between 20% and 80% of it, then counts, per damage kind and per tool, the
fraction of the original's aligned 64-byte blocks that the tool gives back
exactly at their offset. Counts the bytes the rescue gives back outside the
holes its report lists that differ from the original (the goal is none), and
times a rescue against a plain --fix-crc repair.

    bench/rescue.py [BUILD/src/cli/tovik-cli] [--full]

By default each content is cut to its first 192 KiB, which runs in a few
minutes; --full keeps them whole (up to 1.5 MB each).
"""
import argparse, io, json, os, random, shutil, subprocess, sys, tempfile, time, zipfile

ARGS = argparse.ArgumentParser(description=__doc__.splitlines()[0])
ARGS.add_argument("cli", nargs="?", default="build/src/cli/tovik-cli")
ARGS.add_argument("--full", action="store_true", help="whole contents instead of their first 192 KiB")
ARGS.add_argument("--kinds", help="comma-separated damage labels to run (default: all)")
ARGS.add_argument("--writers", help="comma-separated writer names to run (default: all)")
ARGS.add_argument("--detail", action="store_true", help="a line per damaged entry: ours against the best peer")
ARGS.add_argument("--keep", metavar="DIR", help="keep each damaged archive in DIR, named by damage, writer and content")
OPTIONS = ARGS.parse_args()
CLI = OPTIONS.cli
CUT = None if OPTIONS.full else 192 * 1024
BLOCK = 64
DAMAGES = [("burst 64 B", "burst", 64), ("burst 512 B", "burst", 512), ("burst 4 KiB", "burst", 4096),
           ("burst 32 KiB", "burst", 32768), ("zeroed 512 B", "zero", 512), ("zeroed 4 KiB", "zero", 4096),
           ("1 flipped bit", "flip", 1), ("8 flipped bits", "flip", 8)]
if OPTIONS.kinds:
    DAMAGES = [d for d in DAMAGES if d[0] in OPTIONS.kinds.split(",")]


def contents():
    rnd = random.Random(5)
    out = []
    # The system's own headers: source code that stays the same from one
    # commit to the next, so that builds can be compared on one set.
    src = [os.path.join(r, f) for r, _, fs in os.walk("/usr/include") for f in fs if f.endswith(".h")]
    out.append(("source.txt", b"".join(open(p, "rb").read() for p in sorted(src))[:600000]))
    words = [w for w in open(__file__).read().split() if w.isalpha()] or ["word"]
    out.append(("text.txt", " ".join(rnd.choice(words) for _ in range(90000)).encode()))
    out.append(("log.txt", "".join(f"2024-01-{d:02d} 12:{m:02d}:{s:02d} host{rnd.randrange(9)} svc[{rnd.randrange(999)}]: "
                                      f"request {rnd.randrange(10**6)} took {rnd.randrange(500)} ms\n"
                                      for d in range(1, 29) for m in range(60) for s in range(0, 60, 20)).encode()))
    out.append(("data.csv", "".join(f"{i},{rnd.random():.6f},{rnd.choice(words)},{rnd.randrange(10**5)}\n"
                                       for i in range(20000)).encode()))
    out.append(("records.json", json.dumps([{"id": i, "name": rnd.choice(words), "v": rnd.random()}
                                            for i in range(8000)]).encode()))
    for elf in ("/usr/bin/cmake", "/usr/bin/python3", "/bin/bash"):
        if os.path.exists(elf):
            out.append((os.path.basename(elf) + ".elf", open(os.path.realpath(elf), "rb").read()[:1500000]))
            break
    bmp = bytearray(b"BM" + bytes(52))
    for y in range(300):
        for x in range(400):
            bmp += bytes(((x * 3) & 255, (y * 2) & 255, (x ^ y) & 255))
    out.append(("image.bmp", bytes(bmp)))
    return [(name, data[:CUT]) for name, data in out]


def writers():
    yield "python-1", lambda d, n, p: py_zip(d, n, p, 1)
    yield "python-6", lambda d, n, p: py_zip(d, n, p, 6)
    yield "python-9", lambda d, n, p: py_zip(d, n, p, 9)
    if shutil.which("zip"):
        yield "zip-9", lambda d, n, p: tool_zip(["zip", "-q", "-9", "-j"], d, n, p)
    if shutil.which("7z"):
        yield "7z", lambda d, n, p: tool_zip(["7z", "a", "-tzip", "-mm=Deflate", "-bd", "-bso0"], d, n, p)


def chosen_writers():
    wanted = OPTIONS.writers.split(",") if OPTIONS.writers else None
    return [(n, w) for n, w in writers() if wanted is None or n in wanted]


def py_zip(data, name, path, level):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=level) as z:
        z.writestr(name, data)


def tool_zip(cmd, data, name, path):
    d = os.path.dirname(path)
    src = os.path.join(d, name)
    open(src, "wb").write(data)
    subprocess.run(cmd + [path, src], check=True, cwd=d)
    os.remove(src)


def damage(path, kind, length, rnd):
    b = bytearray(open(path, "rb").read())
    info = zipfile.ZipFile(path).infolist()[0]
    start = info.header_offset + 30 + int.from_bytes(b[info.header_offset + 26:info.header_offset + 28], "little") \
        + int.from_bytes(b[info.header_offset + 28:info.header_offset + 30], "little")
    at = start + int(info.compress_size * rnd.uniform(0.2, 0.8))
    length = min(length, start + info.compress_size - at)
    for i in range(length):
        if kind == "burst":
            b[at + i] = rnd.randrange(256)
        elif kind == "zero":
            b[at + i] = 0
        else:
            b[min(at + i * 5, start + info.compress_size - 1)] ^= 1 << rnd.randrange(8)
    open(path, "wb").write(b)


def score(original, got):
    blocks = (len(original) + BLOCK - 1) // BLOCK
    good = sum(1 for i in range(blocks) if got[i * BLOCK:(i + 1) * BLOCK] == original[i * BLOCK:(i + 1) * BLOCK])
    return good / blocks


def wrong_bytes(original, got, holes):
    """Bytes the rescue gives that differ from the original outside the holes its report lists."""
    unknown = bytearray(len(got))
    for start, length in holes:
        unknown[start:start + length] = b"\1" * len(unknown[start:start + length])
    return sum(1 for i, (a, b) in enumerate(zip(original, got)) if a != b and not unknown[i])


def run_unzip(path, name, work):
    d = os.path.join(work, "unzip")
    shutil.rmtree(d, ignore_errors=True)
    subprocess.run(["unzip", "-qq", "-o", path, "-d", d], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p = os.path.join(d, name)
    return open(p, "rb").read() if os.path.exists(p) else b""


def run_7z(path, name, work):
    d = os.path.join(work, "7z")
    shutil.rmtree(d, ignore_errors=True)
    subprocess.run(["7z", "x", "-y", "-o" + d, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p = os.path.join(d, name)
    return open(p, "rb").read() if os.path.exists(p) else b""


def run_python(path, name, work):
    got = bytearray()
    try:
        with zipfile.ZipFile(path) as z, z.open(name) as f:
            while True:
                chunk = f.read(4096)
                if not chunk:
                    break
                got += chunk
    except Exception:
        pass
    return bytes(got)


def run_ours(path, name, work):
    """The rescued bytes and the holes the report gives them."""
    d = os.path.join(work, "rescue")
    report = os.path.join(work, "report.json")
    shutil.rmtree(d, ignore_errors=True)
    subprocess.run([CLI, "-q", "-f", "--rescue", d, "--report", report, path, os.path.join(work, "fixed.zip")],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p = os.path.join(d, name)
    if os.path.exists(p):
        entries = [e for f in json.load(open(report))["files"] for e in f["entries"] if "rescue" in e]
        holes = [(h["offset"], h["length"]) for e in entries for h in e["rescue"]["holes"]]
        return open(p, "rb").read(), holes
    # not rescued: the repair found nothing wrong; its output extracts whole
    return run_python(os.path.join(work, "fixed.zip"), name, work), []


def main():
    tools = [("unzip", run_unzip)] if shutil.which("unzip") else []
    if shutil.which("7z"):
        tools.append(("7z x", run_7z))
    tools += [("python zipfile", run_python), ("tovik-cli --rescue", run_ours)]
    rnd = random.Random(25)
    work = tempfile.mkdtemp(prefix="rescue-bench-")
    files = contents()
    totals = {t: [] for t, _ in tools}
    rescue_time = repair_time = 0.0
    wrong = 0
    print("| Damage | " + " | ".join(t for t, _ in tools) + " |")
    print("|---|" + "---|" * len(tools))
    for label, kind, length in DAMAGES:
        row = {t: [] for t, _ in tools}
        for wname, write in chosen_writers():
            for name, data in files:
                path = os.path.join(work, "damaged.zip")
                if os.path.exists(path):
                    os.remove(path)
                write(data, name, path)
                damage(path, kind, length, rnd)
                if OPTIONS.keep:
                    os.makedirs(OPTIONS.keep, exist_ok=True)
                    shutil.copy(path, os.path.join(OPTIONS.keep, f"{label.replace(' ', '_')}-{wname}-{name}.zip"))
                for t, fn in tools:
                    t0 = time.perf_counter()
                    got = fn(path, name, work)
                    if t.startswith("tovik"):
                        rescue_time += time.perf_counter() - t0
                        got, holes = got
                        entry_wrong = wrong_bytes(data, got, holes)
                        wrong += entry_wrong
                    row[t].append(score(data, got))
                if OPTIONS.detail:
                    peers = max(v[-1] for t, v in row.items() if not t.startswith("tovik"))
                    ours = row["tovik-cli --rescue"][-1]
                    print(f"  {label} {wname} {name}: ours {ours:.3f} best peer {peers:.3f}"
                          + ("  <-- behind" if ours < peers else "")
                          + (f"  <-- {entry_wrong} wrong bytes outside holes" if entry_wrong else ""), flush=True)
                t0 = time.perf_counter()
                subprocess.run([CLI, "-q", "-f", "--fix-crc", path, os.path.join(work, "plain.zip")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                repair_time += time.perf_counter() - t0
        for t in row:
            totals[t] += row[t]
        print(f"| {label} | " + " | ".join(f"{sum(v) / len(v):.3f}" for v in row.values()) + " |", flush=True)
    print("| all | " + " | ".join(f"{sum(v) / len(v):.3f}" for v in totals.values()) + " |")
    print(f"\nbytes given back outside the reported holes that differ from the original: {wrong}")
    print(f"time: rescue runs {rescue_time:.1f} s, plain --fix-crc repairs {repair_time:.1f} s")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
