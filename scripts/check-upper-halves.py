#!/usr/bin/python3
"""Checks that every function of a library that uses the 256-bit registers
clears their upper halves (vzeroupper) before it hands control back.

Code built for SSE alone, which is most of the library, runs several times
slower while those halves hold data: once an AVX2 form returned, or jumped
on into an SSSE3 form, without clearing them, the SSE code after it paid
for every line.  The compiler clears them on its own but for some calls
that pass vectors; this finds a function that uses ymm registers and never
clears them.  Functions that take 256-bit vectors are left out: only AVX
code calls them, and it clears the halves itself.
    scripts/check-upper-halves.py LIBRARY    (OBJDUMP names the disassembler)
"""
import os
import re
import subprocess
import sys

# Parameter types of 256-bit vectors as the demangler spells them.
WIDE_VECTOR = re.compile(r"(long long|double) __vector\(4\)|(float|int) __vector\(8\)|"
                         r"short __vector\(16\)|char __vector\(32\)")
HEADER = re.compile(r"^[0-9a-f]+ <(.+)>:$")


def functions(disassembly):
    """Each function's demangled name and its lines."""
    name, lines = None, []
    for line in disassembly.splitlines():
        header = HEADER.match(line)
        if header:
            if name:
                yield name, lines
            name, lines = header.group(1), []
        elif name:
            lines.append(line)
    if name:
        yield name, lines


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    objdump = os.environ.get("OBJDUMP") or "objdump"
    disassembly = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", sys.argv[1]], check=True,
                                 capture_output=True, text=True).stdout
    checked, left = 0, []
    for name, lines in functions(disassembly):
        body = "\n".join(lines)
        if "%ymm" not in body:
            continue
        checked += 1
        if "vzeroupper" not in body and not WIDE_VECTOR.search(name):
            left.append(name)
    for name in left:
        print(f"{sys.argv[1]}: {name} uses the 256-bit registers and never clears their upper halves")
    if left:
        sys.exit(1)
    print(f"{checked} functions use the 256-bit registers; each clears their upper halves")


main()
