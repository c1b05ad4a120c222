#!/usr/bin/env python3
"""The Windows programs under Wine, against the Linux ones and Info-ZIP.

  wine_checks.py prefix   PREFIX                      make the Wine prefix (once)
  wine_checks.py cli      PREFIX TOVIK_CLI TOVIK_CLI_EXE
      every fixture and the damaged archives of the output-identity corpus,
      repaired by tovik-cli.exe under Wine and by the Linux tovik-cli: the
      same output bytes, log lines and exit status
  wine_checks.py stub     PREFIX TOVIK_CLI WRENLET_EXE
      a damaged Windows self-extractor (the Windows stub with an archive
      behind it, its central directory zeroed) repaired by the Linux
      tovik-cli into setup.exe: the Windows stub in front, and under Wine
      `setup.exe --console -d DIR` extracts every file as unzip does
  wine_checks.py hostile  PREFIX WRENLET_EXE
      names Windows reads as drives, parent folders, devices or streams:
      the Windows stub writes nothing outside its folder

Exits 77 (CTest's skip) with the reason when Wine is not installed.
"""
import filecmp
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "cli"))
import output_identity  # noqa: E402  (the corpus of damaged archives)

SKIP = 77
# A stub cannot tell what it was started from: a test that hangs fails.
WINE_TIMEOUT = 600


def wine_environment(prefix):
    env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    env.update(WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEARCH="win64", WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


# Output goes through files, not pipes: the Wine server and services that
# the first run starts keep a pipe open long after the program ended.
def wine(prefix, program, *args, cwd=None):
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        run = subprocess.run(["wine", str(program), *map(str, args)], env=wine_environment(prefix), cwd=cwd,
                             stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=WINE_TIMEOUT)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(run.args, run.returncode, out.read(), err.read())


def make_prefix(prefix):
    prefix = Path(prefix)
    shutil.rmtree(prefix, ignore_errors=True)
    prefix.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["wineboot", "-i"], env=wine_environment(prefix), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=WINE_TIMEOUT)
    # The server writes the prefix's registry files only when it ends, which
    # can be well after wineboot returned on a busy machine.
    subprocess.run(["wineserver", "-w"], env=wine_environment(prefix), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=WINE_TIMEOUT)
    if not (prefix / "system.reg").exists():
        print(f"wineboot made no prefix in {prefix}")
        return 1
    print(f"Wine prefix ready in {prefix}")
    return 0


# ---- tovik-cli.exe against tovik-cli -----------------------------------------

# The inputs whose repairs both programs must agree on: the fixtures with
# their damaged forms, and the damaged archives the identity test makes
# (not its floods, which only repeat the same paths at length).
def cli_inputs(work):
    inputs = output_identity.corpus(work)
    return {name: data for name, data in inputs.items() if "flood" not in name}


def repair(command, work, source, options):
    out, log = work / "out.zip", work / "repair.log"
    for path in (out, log):
        path.unlink(missing_ok=True)
    run = command("-q", "-f", "--temp-dir", work, "--log", log, *options, source, out)
    lines = [line for line in log.read_text("utf-8", "replace").splitlines()
             if not line.startswith("Consumed time: ")] if log.exists() else []
    # The standard error stream is not compared: it only explains a difference.
    return run.returncode, (out.read_bytes() if out.exists() else None), lines, run.stderr


# Two of the identity test's option sets: the defaults, and gap recovery,
# which reaches the most of the engine.
CLI_OPTION_SETS = {label: output_identity.OPTION_SETS[label] for label in ("default", "gap")}


def check_cli(prefix, linux_cli, windows_cli):
    work = Path(tempfile.mkdtemp(prefix="kelvane-wine-cli."))
    # One Wine server for the hundreds of runs, instead of one each.
    subprocess.run(["wineserver", "-p"], env=wine_environment(prefix))
    linux = lambda *args: subprocess.run([linux_cli, *map(str, args)], stdin=subprocess.DEVNULL, capture_output=True)
    windows = lambda *args: wine(prefix, windows_cli, *args)
    failures = []
    compared = 0
    try:
        for name, data in cli_inputs(work).items():
            source = work / "input" / Path(name).name
            source.parent.mkdir(parents=True, exist_ok=True)
            source.write_bytes(data)
            for label, options in CLI_OPTION_SETS.items():
                expected = repair(linux, work, source, options)
                got = repair(windows, work, source, options)
                # A run under Wine that wrote no log at all, where the Linux
                # one did, has seldom and under load failed to start (exit
                # status 1, nothing written): said here, and run once more.
                if got[:3] != expected[:3] and not got[2] and expected[2]:
                    print(f"RETRIED {name} [{label}]: exit status {got[0]} under Wine and no log; "
                          f"its standard error {got[3][-400:]!r}", flush=True)
                    got = repair(windows, work, source, options)
                compared += 1
                differing = [what for part, what in enumerate(("exit status", "output", "log"))
                             if expected[part] != got[part]]
                if differing:
                    failures.append(f"{name} [{label}]: the {', '.join(differing)} differ; exit status "
                                    f"{expected[0]} on Linux, {got[0]} under Wine; their logs end\n"
                                    f"  {expected[2][-3:]}\n  {got[2][-3:]}\n"
                                    f"  and their standard errors\n  {expected[3][-400:]!r}\n  {got[3][-400:]!r}")
            source.unlink()
    finally:
        subprocess.run(["wineserver", "-k"], env=wine_environment(prefix))
        shutil.rmtree(work)
    for failure in failures:
        print(f"DIFFERS {failure}")
    print(f"{compared} repairs compared, {len(failures)} differences")
    return 1 if failures else 0


# ---- the repaired Windows self-extractor -------------------------------------

def info_zip_archive(work):
    src = work / "files"
    for i, size in enumerate((0, 1, 5000, 70000, 300000)):
        path = src / f"folder{i % 2}" / f"file{i}.txt"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(bytes((i * 7 + k * 13) % 251 for k in range(size)))
    (src / "empty folder").mkdir()
    (src / "naïve.txt").write_text("a name beyond ASCII\n")
    archive = work / "files.zip"
    subprocess.run(["zip", "-q", "-r", "-X", archive, "."], cwd=src, check=True)
    return archive


# The stub's own code holds the signatures too: the directory is found
# from the end record, as a reader finds it, and it is zeroed with the end
# record behind it.
def central_directory_zeroed(data):
    end = data.rfind(b"PK\x05\x06")
    start = struct.unpack_from("<I", data, end + 16)[0]
    return data[:start] + bytes(len(data) - start)


def check_stub(prefix, linux_cli, stub):
    work = Path(tempfile.mkdtemp(prefix="kelvane-wine-stub."))
    try:
        archive = info_zip_archive(work)
        good = work / "good.exe"
        good.write_bytes(Path(stub).read_bytes() + archive.read_bytes())
        subprocess.run(["zip", "-q", "-A", good], check=True)  # offsets behind the stub
        damaged = work / "damaged.exe"
        damaged.write_bytes(central_directory_zeroed(good.read_bytes()))
        setup = work / "setup.exe"
        log = work / "repair.log"
        run = subprocess.run([linux_cli, "-q", "--own-stub", "--log", log, damaged, setup],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if run.returncode != 0:
            print(f"tovik-cli failed ({run.returncode}): {run.stderr}")
            return 1
        stub_bytes = Path(stub).read_bytes()
        if setup.read_bytes()[: len(stub_bytes)] != stub_bytes:
            print("setup.exe does not start with the Windows stub")
            return 1
        if "Self-extractor stub: Windows (PE)." not in log.read_text():
            print("the log does not say the Windows stub was written")
            return 1
        expected, extracted = work / "unzip", work / "extracted"
        subprocess.run(["unzip", "-q", archive, "-d", expected], check=True)
        result = wine(prefix, setup, "--console", "-d", extracted)
        if result.returncode != 0:
            print(f"setup.exe exited {result.returncode}: {result.stdout.decode()} {result.stderr.decode()}")
            return 1
        return compare_trees(expected, extracted)
    finally:
        shutil.rmtree(work)


def compare_trees(expected, got):
    want = sorted(p.relative_to(expected) for p in expected.rglob("*"))
    have = sorted(p.relative_to(got) for p in got.rglob("*"))
    if want != have:
        print(f"different names:\n  unzip     {want}\n  setup.exe {have}")
        return 1
    for name in want:
        if (expected / name).is_file() and not filecmp.cmp(expected / name, got / name, shallow=False):
            print(f"{name}: different bytes")
            return 1
    print(f"{len(want)} names extracted as unzip extracts them")
    return 0


# ---- hostile names -------------------------------------------------------------

# Each row: a name as stored, and why it is hostile on Windows. Every one is
# stored with "/" and "\" as written; nothing may land outside the folder.
HOSTILE_NAMES = [
    ("drive letter", "C:/kelvane-hostile-drive.txt"),
    ("drive letter, backslashes", "C:\\kelvane-hostile-drive2.txt"),
    ("drive-relative", "C:kelvane-hostile-relative.txt"),
    ("parent folder, backslash", "..\\kelvane-hostile-parent.txt"),
    ("parent folder deeper", "a\\..\\..\\kelvane-hostile-deeper.txt"),
    ("parent folder, slash", "../kelvane-hostile-slash.txt"),
    ("rooted backslash", "\\kelvane-hostile-rooted.txt"),
    ("UNC path", "\\\\server\\share\\kelvane-hostile-unc.txt"),
    ("device path", "\\\\.\\C:\\kelvane-hostile-device.txt"),
    ("device CON", "CON"),
    ("device NUL with extension", "NUL.txt"),
    ("device COM1", "COM1"),
    ("device COM1 with extension", "sub/COM1.log"),
    ("device LPT1", "LPT1"),
    ("device AUX in a folder", "sub/aux"),
    ("alternate data stream", "a.txt:b"),
    ("stream type", "b.txt::$DATA"),
    ("trailing dot", "trailing."),
    ("trailing space", "space "),
    ("trailing dots and spaces folder", "dots. . /inner.txt"),
    ("parent folder with dots and spaces", ".. /kelvane-hostile-dotspace.txt"),
]
BENIGN = "kept.txt"


def hostile_archive(path):
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(BENIGN, b"the one good entry\n")
        for why, name in HOSTILE_NAMES:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.create_system = 0  # as written on Windows: "\" stays in the name
            archive.writestr(info, f"{why}\n".encode())


def snapshot(root):
    return {p for p in Path(root).rglob("*")}


def check_hostile(prefix, stub):
    work = Path(tempfile.mkdtemp(prefix="kelvane-wine-hostile."))
    drive_c = Path(prefix) / "drive_c"
    try:
        archive = work / "hostile.zip"
        hostile_archive(archive)
        sfx = work / "hostile.exe"
        sfx.write_bytes(Path(stub).read_bytes() + archive.read_bytes())
        subprocess.run(["zip", "-q", "-A", sfx], capture_output=True)
        target = work / "deep" / "target"
        target.mkdir(parents=True)
        outside_before, drive_before = snapshot(work), snapshot(drive_c)
        result = wine(prefix, sfx, "--console", "-o", "-d", target, cwd=work / "deep")
        print(result.stdout.decode("utf-8", "replace"))
        written_outside = (snapshot(work) - outside_before) - snapshot(target) - {target}
        written_on_c = {p for p in snapshot(drive_c) - drive_before if "kelvane" in p.name.lower()}
        failures = sorted(map(str, written_outside | written_on_c))
        for path in failures:
            print(f"WRITTEN OUTSIDE {path}")
        if not (target / BENIGN).is_file():
            print("the good entry was not extracted")
            return 1
        return 1 if failures else 0
    finally:
        shutil.rmtree(work)


def main():
    if any(shutil.which(tool) is None for tool in ("wine", "wineboot", "wineserver")):
        print("skipped: Wine is not installed (scripts/setup.sh installs wine64 where it can)")
        return SKIP
    mode, prefix, *programs = sys.argv[1:]
    prefix = Path(prefix).resolve()  # Wine takes no relative prefix
    missing = [p for p in programs if not Path(p).exists()]
    if missing:
        print(f"skipped: no Windows build ({', '.join(missing)}); it needs mingw-w64")
        return SKIP
    if mode == "prefix":
        return make_prefix(prefix)
    if not (Path(prefix) / "system.reg").exists():
        print(f"skipped: no Wine prefix in {prefix} (the WinePrefix test makes it)")
        return SKIP
    checks = {"cli": check_cli, "stub": check_stub, "hostile": check_hostile}
    return checks[mode](prefix, *programs)


if __name__ == "__main__":
    sys.exit(main())
