# Writes a damaged archive whose three entries fare differently in a repair:
# one whole, one whose only CRC is wrong (the central directory is cut away
# with the end of the file), and one whose data ends early.
#
#     python3 mixed_archive.py ARCHIVE
import random
import sys
import zipfile

name = sys.argv[1]
noise = random.Random(27).randbytes(6000)
with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("intact.txt", "intact " * 300)
    archive.writestr("crc.txt", "a CRC to rewrite " * 100)
    archive.writestr("cut.bin", noise)
data = bytearray(open(name, "rb").read())
headers = [i for i in range(len(data) - 3) if data[i:i + 4] == b"PK\x03\x04"]
data[headers[1] + 14] ^= 0xFF  # crc.txt's CRC-32, in its local header
open(name, "wb").write(data[:headers[2] + 30 + len("cut.bin") + 2000])
