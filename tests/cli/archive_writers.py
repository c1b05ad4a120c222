"""Archives of one small tree as other programs write them, and damage to them.

The tree holds what readers need the directory's own words for: an
executable script, a non-ASCII name (café.txt), a private folder, a symbolic
link, an entry comment and an archive comment (where the writer can store
them). Each writer's archive is made by that program itself, so what is
compared is what those programs wrote, not what our code thinks they write.
"""
import os
import shutil
import struct
import subprocess
import zipfile
from pathlib import Path

DATE = (2024, 1, 1, 0, 0, 0)
ENTRY_COMMENT = b"the script's twin in text"
ARCHIVE_COMMENT = b"made for the repair tests"
SCRIPT = b"#!/bin/sh\necho repaired\n"


def make_tree(root):
    root.mkdir(parents=True)
    (root / "script.sh").write_bytes(SCRIPT)
    (root / "script.sh").chmod(0o755)
    (root / "café.txt").write_text("café au lait\n" * 20)
    (root / "sub").mkdir()
    (root / "sub" / "inner.txt").write_text("inside the private folder\n" * 10)
    (root / "sub").chmod(0o700)
    os.symlink("script.sh", root / "link")
    for path in [*root.rglob("*"), root]:
        os.utime(path, (1_700_000_000, 1_700_000_000), follow_symlinks=False)


def run(args, cwd, stdin=None):
    subprocess.run(args, cwd=cwd, check=True, input=stdin, stdout=subprocess.DEVNULL,
                   env={**os.environ, "TZ": "UTC"})


def info_zip(work, extra_args):
    tree, out = work / "tree", work / "out.zip"
    make_tree(tree)
    run(["zip", "-q", "-r", "-y", *extra_args, out, "."], tree)
    run(["zip", "-q", "-z", out], work, ARCHIVE_COMMENT + b"\n")
    run(["zipnote", "-w", out], work, "@ café.txt\n".encode() + ENTRY_COMMENT + "\n@=café.txt\n".encode())
    return out.read_bytes()


def python_zipfile(work):
    out = work / "out.zip"
    with zipfile.ZipFile(out, "w") as z:
        def add(name, data, mode, comment=b"", dos_attributes=0):
            info = zipfile.ZipInfo(name, date_time=DATE)
            info.create_system = 3
            info.external_attr = mode << 16 | dos_attributes
            info.comment = comment
            z.writestr(info, data, zipfile.ZIP_DEFLATED if data else zipfile.ZIP_STORED)
        add("script.sh", SCRIPT, 0o100755)
        add("café.txt", "café au lait\n".encode() * 20, 0o100644, ENTRY_COMMENT)
        add("sub/", b"", 0o40700, dos_attributes=0x10)
        add("sub/inner.txt", b"inside the private folder\n" * 10, 0o100644)
        add("link", b"script.sh", 0o120777)
        z.comment = ARCHIVE_COMMENT
    return out.read_bytes()


def seven_zip(work):
    tree, out = work / "tree", work / "out.zip"
    make_tree(tree)
    run(["7z", "a", "-tzip", "-snl", out, "."], tree)
    return out.read_bytes()


def bsdtar(work):
    tree, out = work / "tree", work / "out.zip"
    make_tree(tree)
    run(["bsdtar", "--format", "zip", "-cf", out, "."], tree)
    return out.read_bytes()


def windows_cp437(work):
    """A name in code page 437 (0x82 is é), host MS-DOS, no UTF-8 flag: what
    the zip folders of an older Windows write."""
    out = work / "out.zip"
    with zipfile.ZipFile(out, "w") as z:
        for name, data in (("cafX.txt", b"caf\x82 au lait\r\n" * 20), ("readme.txt", b"plain\r\n")):
            info = zipfile.ZipInfo(name, date_time=DATE)
            info.create_system = 0
            info.external_attr = 0x20  # archive bit
            z.writestr(info, data, zipfile.ZIP_DEFLATED)
        z.comment = ARCHIVE_COMMENT
    return out.read_bytes().replace(b"cafX.txt", b"caf\x82.txt")


WRITERS = {
    "info-zip": lambda work: info_zip(work, []),
    "info-zip-X": lambda work: info_zip(work, ["-X"]),
    "python": python_zipfile,
    "7z": seven_zip,
    "bsdtar": bsdtar,
    "windows-cp437": windows_cp437,
}


def writer_available(name):
    tool = {"7z": "7z", "bsdtar": "bsdtar", "info-zip": "zip", "info-zip-X": "zip"}.get(name)
    return tool is None or shutil.which(tool) is not None


def make_archive(name, work):
    work.mkdir(parents=True)
    try:
        return WRITERS[name](work)
    finally:
        shutil.rmtree(work)


def local_headers(data):
    """Offsets of the local headers the directory names."""
    end = data.rfind(b"PK\x05\x06")
    count, _, start = struct.unpack_from("<HII", data, end + 10)
    shift = end - struct.unpack_from("<I", data, end + 12)[0] - start  # bytes put in front
    offsets, at = [], start + shift
    for _ in range(count):
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        offsets.append(struct.unpack_from("<I", data, at + 42)[0] + shift)
        at += 46 + n + m + k
    return offsets


def leading_junk(data):
    return b"not a zip header; " * 60 + data


def damaged_local_headers(data):
    """CRC-32 and compressed size wiped from every local header, as a crash
    in the middle of writing them leaves them: the directory must say them."""
    out = bytearray(data)
    for at in local_headers(data):
        out[at + 14 : at + 22] = bytes(8)
    return bytes(out)


def lost_local_header(data):
    """The second entry's local header wiped out: only gap recovery finds it."""
    out = bytearray(data)
    at = sorted(local_headers(data))[1]
    out[at : at + 30] = bytes(30)
    return bytes(out)


def directory_zeroed(data):
    start = data.find(b"PK\x01\x02")
    return data[:start] + bytes(len(data) - start)


# Damage -> (the damaged bytes, the options the repair needs for it).
DAMAGES = {
    "intact": (lambda data: data, []),
    "leading-junk": (leading_junk, []),
    "damaged-local-headers": (damaged_local_headers, []),
    "lost-local-header": (lost_local_header, ["--repair-gap"]),
}
