#!/usr/bin/env python3
"""Writes the first seeds of the fuzz targets into OUT/pcx, OUT/run, OUT/text and OUT/psf: the PCX
files of the test fixtures and the examples in a few placements, the example scripts in each place
a script may lie, a few inputs of each text operation, and console fonts made up here. Usage:
make_seeds.py ROOT OUT"""
import gzip
import os
import struct
import sys

root, out = sys.argv[1], sys.argv[2]
corpus = os.path.join(root, "tests", "fixtures", "corpus")
examples = os.path.join(root, "examples")


def write(target, name, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def pictures():
    files = [os.path.join(corpus, n) for n in sorted(os.listdir(corpus)) if not n.endswith(".txt")]
    files += [os.path.join(examples, n) for n in sorted(os.listdir(examples)) if n.endswith(".pcx")]
    return files


# PCX: row, column (16-bit little-endian), colour, faults, reads before failing, the file.
for path in pictures():
    data = open(path, "rb").read()
    base = os.path.basename(path)
    write("pcx", base, struct.pack("<hhBBB", 0, 0, 1, 0, 0) + data)
    write("pcx", base + ".placed", struct.pack("<hhBBB", 100, 80, 2, 0, 0) + data)
    write("pcx", base + ".edge", struct.pack("<hhBBB", 470, 630, 3, 4, 2) + data)

# The run: header, then script, program path, environment, arguments, keys, picture, trailer.
small = open(os.path.join(corpus, "gfxprim_ver3_0_palette_4bpp_10x10_white.pcx"), "rb").read()
environment = b"COMSPEC=C:\\COMMAND.COM\nPATH=C:\\DOS;C:\\TOOLS\nPROMPT=$P$G\nTEMP=C:\\TEMP"
scripts = [os.path.join(examples, n) for n in sorted(os.listdir(examples))
           if n.lower().endswith(".inf")]
scripts = [open(p, "rb").read().replace(b"startpic-16.pcx", b"P.PCX")
           .replace(b"startpic-256.pcx", b"P.PCX").replace(b"startpic-2.pcx", b"P.PCX")
           for p in scripts]
scripts.append(b"_SHOW_FILE P.PCX@10@20@3\r\n_WAIT_SECONDS 2\r\n_STAY_GRAPHIC\r\n"
               b"_SAY_TEXT Hello\r\n_RUN_FILE MENU|/Q|/MONO\r\n"
               b"_CHANGE_ENV PROMPT=$P$G|MENUDIR=C:\\MENU|path=x|\r\n")
for i, script in enumerate(scripts):
    for place in range(3):
        flags = 0x02 | (place << 3)
        header = bytes([flags, i * 20, 3, 1, i % 4, 0, 8, 0])
        parts = [script, b"C:\\TOOLS\\STARTPIC.EXE", environment, b"", b"", small, b""]
        write("run", "script%d.place%d" % (i, place), header + b"\x01".join(parts))
    header = bytes([0x06 | (1 << 3), 200, 40, 0, 0, 0, 2, 0])
    parts = [script, b"/usr/local/bin/show", b"PATH=/bin:/usr/bin\nHOME=/root", b"", b"\x1b\x01a\x1e",
             small, b""]
    write("run", "script%d.posix" % i, header + b"\x01".join(parts))
for i, args in enumerate([b"P.PCX@0@0@1\n2", b"P.PCX@-5@700@300", b"P.PCX\n0", b"P.PCX@10@10\n-1"]):
    header = bytes([0x01 | (0x02 if i % 2 else 0), 255 - i, i * 30, i, 15, 0, 1, 0])
    parts = [b"", b"", b"", args, b"\x00\x3b\xe0\x48", small, b""]
    write("run", "picture%d" % i, header + b"\x01".join(parts))

# Texts: operation byte, four argument bytes, texts separated by NUL bytes; the reader: operation
# 3, line size, a list of operations, the file.
texts = [
    (0, b"\0\0\0\0", [b"path", b"PATH=x"]),
    (0, b"\0\0\0\0", [b"\x82", b"caf\x90"]),
    (1, struct.pack("<hh", 14, 3), [b"_WAIT_SECONDS 15", b"A=1"]),
    (1, struct.pack("<hh", -3, 80), [b"A=1|B=2|A=1", b"A=1", b"=", b"C:\\DOS"]),
    (2, struct.pack("<hh", 2, 0), [b"PATH=C:\\DOS|X=1", b"=|"]),
    (2, struct.pack("<hh", 1, 0), [b"  -12abc", b"@"]),
]
for i, (operation, arguments, parts) in enumerate(texts):
    write("text", "text%d" % i, bytes([operation]) + arguments +
          b"\0".join(parts))
reader_file = scripts[-1] + b"\n\n" + b"x" * 2100 + b"_RUN_FILE END\n"
operations = bytes([0, 0, 0, 0, 1, 0, 0, 0, 2, 1, 3, 2, 4, 128, 1, 0, 2, 0x89, 0, 0])
write("text", "reader0", bytes([3]) + struct.pack("<h", 1024) + bytes([len(operations) // 2]) +
      operations + reader_file)
write("text", "reader1", bytes([3]) + struct.pack("<h", 5) + bytes([len(operations) // 2]) +
      operations + b"A\r\nB\r\n\n\nlong line without end")

# Console fonts: a flags byte (bit 0: 8 x 16, bit 1: merged into a set that holds a font), then
# the file. The fonts are made up here: glyph patterns of our own, tables of a few characters of
# code page 437 with a sequence, plain and gzip-compressed.


def psf_glyphs(count, height):
    return bytes((g * 29 + y * 53 + (g >> 3)) & 0xFF for g in range(count) for y in range(height))


def psf1(count, height, table):
    mode = (1 if count == 512 else 0) | (6 if table else 0)
    data = bytes([0x36, 0x04, mode, height]) + psf_glyphs(count, height)
    if table:
        for g in range(count):
            units = [0x41 + g % 26, 0x2591 + g % 3] if g < 40 else []
            if g == 7:
                units += [0xFFFE, 0x41, 0x0301]
            data += b"".join(struct.pack("<H", u) for u in units) + b"\xff\xff"
    return data


def psf2(count, height, table):
    data = struct.pack("<8I", 0x864AB572, 0, 32, 1 if table else 0, count, height, height, 8)
    data += psf_glyphs(count, height)
    if table:
        for g in range(count):
            entry = (chr(0x41 + g % 26) + chr(0x2591 + g % 3)).encode() if g < 40 else b""
            if g == 7:
                entry += b"\xfe" + "A\u0301".encode()
            data += entry + b"\xff"
    return data


for height in (8, 16):
    flags = 1 if height == 16 else 0
    for name, font in [("psf1", psf1(256, height, False)), ("psf1-table", psf1(512, height, True)),
                       ("psf2", psf2(64, height, False)), ("psf2-table", psf2(300, height, True))]:
        write("psf", "%s-%d" % (name, height), bytes([flags]) + font)
        write("psf", "%s-%d.gz" % (name, height), bytes([flags | 2]) + gzip.compress(font, mtime=0))
