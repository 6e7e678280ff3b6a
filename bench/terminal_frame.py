#!/usr/bin/env python3
"""Runs a program in a pseudo-terminal of COLUMNS x ROWS cells of CELL_W x CELL_H pixels and
reports what it wrote: the bytes, the time from the start to the picture (the last output before
the program ends or falls silent for 200 ms, as it does in a wait) and, with --png, the last
image as a PNG file (a kitty image, exact in 24 bits, or else a sixel image).
  terminal_frame.py [--png FILE] [--term TERM] [--answer TEXT] COLUMNS ROWS CELL_W CELL_H
                    PROGRAM [ARG...]
A program that asks for the primary device attributes (ESC [ c) gets TEXT as the answer at once,
as a terminal gives it (default: a VT220 without sixel, ESC [ ? 62 ; 22 c).
Prints "BYTES SECONDS_TO_PICTURE WIDTHxHEIGHT PALETTE_ENTRIES" (the last two of the last sixel
image, "- -" without one). The program's stdin, stdout and stderr are the terminal."""
import os, pty, re, select, struct, sys, time, zlib, fcntl, termios

def run(term, answer, columns, rows, cell_w, cell_h, argv):
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        env = {"PATH": "/usr/bin:/bin", "HOME": "/", "TERM": term, "SDL_VIDEODRIVER": "dummy"}
        os.execve(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, columns * cell_w, rows * cell_h))
    output = bytearray()
    picture_at = None
    answered = False
    while True:
        ready, _, _ = select.select([fd], [], [], 0.2 if picture_at is None else 10)
        if not ready:
            if output and picture_at is None:
                picture_at = last_output_at
            if time.monotonic() - start > 30:
                break
            continue
        try:
            data = os.read(fd, 1 << 20)
        except OSError:
            break
        if not data:
            break
        output += data
        last_output_at = time.monotonic()
        if not answered and b"\x1b[c" in output:
            os.write(fd, answer)
            answered = True
    os.waitpid(pid, 0)
    if picture_at is None:
        picture_at = last_output_at
    return bytes(output), picture_at - start

def last_sixel(output):
    at = output.rfind(b"\x1bP")
    body = output[output.index(b"q", at) + 1:output.index(b"\x1b\\", at)].decode("latin1")
    m = re.match(r'"1;1;(\d+);(\d+)', body)
    width, height = int(m[1]), int(m[2])
    body = body[m.end():]
    palette, pixels = {}, bytearray(width * height * 3)
    x = y = colour = i = 0
    while i < len(body):
        c = body[i]
        if c == "#":
            m = re.match(r"#(\d+)(?:;2;(\d+);(\d+);(\d+))?", body[i:])
            colour = int(m[1])
            if m[2] is not None:
                palette[colour] = tuple((int(v) * 255 + 50) // 100 for v in m.groups()[1:])
            i += m.end()
            continue
        repeat = 1
        if c == "!":
            m = re.match(r"!(\d+)", body[i:])
            repeat = int(m[1])
            i += m.end()
            c = body[i]
        i += 1
        if c == "$":
            x = 0
        elif c == "-":
            x, y = 0, y + 6
        elif "?" <= c <= "~":
            bits = ord(c) - 63
            for _ in range(repeat):
                for k in range(6):
                    if bits >> k & 1 and y + k < height and x < width:
                        p = ((y + k) * width + x) * 3
                        pixels[p:p + 3] = bytes(palette[colour])
                x += 1
    return width, height, pixels

def last_kitty(output):
    import base64
    at = output.rfind(b"\x1b_Ga=T")
    parts = output[at:].split(b"\x1b\\")
    keys = dict(item.split("=") for item in parts[0][3:].split(b";")[0].decode().split(","))
    data = b""
    for part in parts:
        if not part.startswith(b"\x1b_G"):
            break
        if b";" in part:
            data += base64.b64decode(part.split(b";", 1)[1])
        if b"m=1" not in part.split(b";")[0]:
            break
    if keys.get("o") == "z":
        data = zlib.decompress(data)
    width, height = int(keys["s"]), int(keys["v"])
    if keys.get("f") == "32":
        data = b"".join(data[i:i + 3] for i in range(0, len(data), 4))
    return width, height, bytearray(data)

def write_png(path, width, height, pixels):
    rows = b"".join(b"\0" + pixels[y * width * 3:(y + 1) * width * 3] for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))

args = sys.argv[1:]
png = None
term = "mlterm"
answer = b"\x1b[?62;22c"
while args and args[0].startswith("--"):
    option = args.pop(0)
    if option == "--png":
        png = args.pop(0)
    elif option == "--term":
        term = args.pop(0)
    elif option == "--answer":
        answer = args.pop(0).encode().decode("unicode_escape").encode("latin1")
columns, rows, cell_w, cell_h = (int(v) for v in args[:4])
output, seconds = run(term, answer, columns, rows, cell_w, cell_h, args[4:])
image = "- -"
if b"\x1bP" in output:
    at = output.rfind(b"\x1bP")
    body = output[at:output.find(b"\x1b\\", at)].decode("latin1")
    size = re.search(r'"1;1;(\d+);(\d+)', body)
    entries = len(set(re.findall(r"#(\d+);2;", body)))
    image = f"{size[1]}x{size[2]} {entries}" if size else f"? {entries}"
if png:
    write_png(png, *(last_kitty(output) if b"\x1b_Ga=T" in output else last_sixel(output)))
print(len(output), f"{seconds:.6f}", image)
