#!/usr/bin/env python3
"""The README's and the manual pages' shell examples, run as written.

The build is installed into a scratch prefix (cmake --install), and every ```sh block of README.md
and every .EX block of the installed manual pages' EXAMPLES runs in document order in bash, in a
scratch home folder, with the installed programs first on PATH and no display (so a picture is
skipped, a key wait ends at once and a timed wait runs its time). The README names the Debian
package's paths (/usr/share/...), which are taken as the scratch prefix's; the installed manual
pages already name the prefix's own. A block that must not run (it installs, builds, needs root)
has "not run by the tests" in a comment right before it.

A block passes when each of its command lines ran to its last command (a "&&" after a status of
25 stops a line short) and ended with status 0, or 25 (startpic ended in text mode), or 1 or 2
for startpic-check (no script, nothing would start). Programs outside the project that examples
start (firefox) are stand-ins that record their arguments. The user's own picture, in.png, lies
in the home folder; netpbm and ImageMagick make PCX files of it as the README says.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

NOT_RUN = "not run by the tests"
ACCEPTED = {0, 25}
ACCEPTED_FOR = {"startpic-check": {0, 1, 2}}
BLOCK_SECONDS = 120
# Blocks that use the DOS program or what is made of it: left out where it is not built.
DOS_BLOCK = re.compile(r"/startpic/dos|--dos\b|\.EXE\b")


def readme_blocks(path):
    """(title, text) of each ```sh block of a Markdown file that is to run."""
    blocks = []
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        if lines[i].strip() == "```sh":
            start = i + 1
            end = start
            while lines[end].strip() != "```":
                end += 1
            before = lines[i - 1] if i > 0 else ""
            if NOT_RUN not in before:
                blocks.append((f"README.md line {start}", "\n".join(lines[start:end]) + "\n"))
            i = end
        i += 1
    return blocks


def roff_text(line):
    for escape, text in (("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\&", ""), ("\\e", "\\")):
        line = line.replace(escape, text)
    return line


def manual_blocks(path):
    """(title, text) of each .EX block of a manual page's EXAMPLES section that is to run."""
    blocks = []
    lines = open(path, encoding="utf-8").read().split("\n")
    in_examples = False
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith(".SH"):
            in_examples = line.strip() == ".SH EXAMPLES"
        elif in_examples and line.strip() == ".EX":
            end = i + 1
            while lines[end].strip() != ".EE":
                end += 1
            before = " ".join(lines[max(0, i - 3):i]).lower()
            if NOT_RUN not in before:
                text = "\n".join(roff_text(l) for l in lines[i + 1:end]) + "\n"
                blocks.append((f"{os.path.basename(path)} line {i + 2}", text))
            i = end
        i += 1
    return blocks


def split_segments(line):
    """The commands of one logical line, split at && || ; & outside quotes and substitutions,
    with a comment cut off."""
    segments, current = [], ""
    quote, depth, i = None, 0, 0
    while i < len(line):
        c = line[i]
        if quote:
            current += c
            if c == "\\" and quote == '"' and i + 1 < len(line):
                current += line[i + 1]
                i += 1
            elif c == quote:
                quote = None
        elif c == "\\" and i + 1 < len(line):
            current += line[i:i + 2]
            i += 1
        elif c in "'\"":
            quote = c
            current += c
        elif line.startswith("$(", i):
            depth += 1
            current += "$("
            i += 1
        elif c == ")" and depth:
            depth -= 1
            current += c
        elif depth:
            current += c
        elif c == "#" and (not current or current[-1] in " \t"):
            break
        elif line.startswith("&&", i) or line.startswith("||", i):
            segments.append(current)
            current = ""
            i += 1
        elif c == ";" or (c == "&" and not current.endswith(">") and not line.startswith("&>", i)):
            segments.append(current)
            current = ""
        else:
            current += c
        i += 1
    segments.append(current)
    return [s.strip() for s in segments if s.strip()]


ASSIGNMENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*=\S*$")


def command_word(command):
    """The program a simple command runs: its first word after the variable assignments."""
    for word in command.split():
        if not ASSIGNMENT.match(word):
            return word
    return ""


def logical_lines(text):
    """(first, last, words) of each command line of a block: its line numbers from 1 and the
    command word of its last command. Here-document bodies and comment lines are left out."""
    result = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        first = i
        line = lines[i]
        while line.endswith("\\") and i + 1 < len(lines):
            i += 1
            line = line[:-1] + " " + lines[i]
        segments = split_segments(line)
        if segments:
            result.append((first + 1, i + 1, command_word(segments[-1])))
        here = re.search(r"<<-?\s*'?\"?(\w+)", line)
        if here:
            while i + 1 < len(lines) and lines[i + 1].strip() != here.group(1):
                i += 1
            i += 1
        i += 1
    return result


# Before each command the shell records the status of the one before, the line, and the command
# (its first line: a here-document's body follows it).
TRACE = """doc_trace() { printf '%s\\t%s\\t%s\\n' "$1" "$2" "${3%%$'\\n'*}" >> "$DOC_TRACE"; }
trap 'doc_trace "$?" "$LINENO" "$BASH_COMMAND"' DEBUG
"""
TRACE_LINES = 2


def run_block(title, text, env, home, work):
    """Runs one block; a list of what went wrong (empty when it passed)."""
    trace = os.path.join(work, "trace")
    if os.path.exists(trace):
        os.remove(trace)
    script = TRACE + text + ": doc-end\n"
    env = dict(env, DOC_TRACE=trace)
    try:
        run = subprocess.run(["bash", "-c", script, "doc-example"], cwd=home, env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=BLOCK_SECONDS)
        output = run.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return [f"did not end within {BLOCK_SECONDS} seconds"], ""
    entries = []  # (status before it, line in the block, command word)
    for record in open(trace, encoding="utf-8", errors="replace").read().splitlines():
        status, line, command = record.split("\t", 2)
        entries.append((int(status), int(line) - TRACE_LINES, command_word(command)))
    problems = []
    for first, last, word in logical_lines(text):
        at = [k for k, e in enumerate(entries) if first <= e[1] <= last]
        if not any(entries[k][2] == word for k in at):
            problems.append(f"line {first}: {word} never ran (a && after a failed command?)")
            continue
        after = at[-1] + 1
        status = entries[after][0] if after < len(entries) else run.returncode
        ran = entries[at[-1]][2]
        if status not in ACCEPTED_FOR.get(ran, ACCEPTED):
            problems.append(f"line {first}: {ran} ended with status {status}")
    return problems, output


def write_png(path, width, height):
    """A small RGB picture of many colours, as a user's in.png."""
    rows = b"".join(b"\0" + bytes(value for x in range(width)
                                  for value in (x * 255 // width, y * 255 // height, (x ^ y) & 255))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser()
    for option in ("build", "source", "cmake", "mandir", "docdir", "datadir"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()

    for tool in ("pngtopnm", "pamscale", "pnmquant", "ppmtopcx", "convert"):
        if not shutil.which(tool, path="/usr/bin:/bin"):
            print(f"doc-examples: {tool} is missing (netpbm, imagemagick: scripts/install-deps test)")
            return 1

    scratch = tempfile.mkdtemp(prefix="startpic-docs-")
    prefix = os.path.join(scratch, "prefix")
    home = os.path.join(scratch, "home")
    stubs = os.path.join(scratch, "stubs")
    for folder in (home, stubs):
        os.makedirs(folder)
    install_env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
    install = subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix],
                             env=install_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if install.returncode != 0:
        print(install.stdout.decode(errors="replace"))
        return 1
    with open(os.path.join(stubs, "firefox"), "w") as stub:
        stub.write('#!/bin/sh\necho "firefox $*" >> "$HOME/firefox-runs.txt"\n')
    os.chmod(os.path.join(stubs, "firefox"), 0o755)
    write_png(os.path.join(home, "in.png"), 96, 64)

    env = {"PATH": f"{prefix}/bin:{stubs}:/usr/bin:/bin", "HOME": home, "LANG": "C",
           "TERM": "dumb"}
    has_dos = os.path.exists(os.path.join(prefix, args.datadir, "startpic", "dos",
                                          "STARTPIC.EXE"))
    blocks = []
    for title, text in readme_blocks(os.path.join(args.source, "README.md")):
        text = text.replace("/usr/share/doc/startpic", os.path.join(prefix, args.docdir))
        text = text.replace("/usr/share/startpic", os.path.join(prefix, args.datadir, "startpic"))
        blocks.append((title, text))
    pages = os.path.join(prefix, args.mandir, "man1")
    for page in sorted(os.listdir(pages)):
        blocks += manual_blocks(os.path.join(pages, page))

    failed = 0
    for title, text in blocks:
        if not has_dos and DOS_BLOCK.search(text):
            print(f"skipped (no DOS program in this build): {title}")
            continue
        problems, output = run_block(title, text, env, home, scratch)
        if problems:
            failed += 1
            print(f"FAILED: {title}\n--- block\n{text}--- output\n{output}--- problems")
            print("\n".join(problems) + "\n")
        else:
            print(f"ran as written: {title}")
    if failed == 0:
        shutil.rmtree(scratch)
    else:
        print(f"doc-examples: kept {scratch}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
