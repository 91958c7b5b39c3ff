#!/usr/bin/python3
"""Checks that the contents list at the top of every source file names only
functions, types and constants that the file itself holds.

A contents list is the indented part of a file's opening comment:

    //   Name / OtherName: what they do
    //   Name<Sample, Channels>    what it does
    //     a continuation, indented further

The names of an entry are what comes before its colon (or before a gap of
two spaces); a name that is a tail of the name before it, as in
"ResampleLinePlannedBytes / Words / Float", stands for that name with its
last word changed.  A name counts as held when it appears as a word in the
file's code outside comments.  Prints each name that is not held, with its
file and line, and fails when there is one.
    scripts/check-contents.py [folder ...]    (default: the whole tree)
"""
import os
import re
import sys

ROOTS = ["src", "family", "tools", "include", "examples", "bench", "fuzz", "tests"]
SUFFIXES = (".c", ".cpp", ".h", ".hpp")
NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def opening_comment(lines):
    """The lines of the file's first comment block, with their numbers."""
    block = []
    for number, line in enumerate(lines, 1):
        if line.startswith("//"):
            block.append((number, line))
        elif block or line.strip():
            break
    return block


def entries(block):
    """(line number, name text) of each entry of the contents list."""
    # The list is the first run of indented lines; prose after it (a
    # blank comment line, then text at the margin) is not part of it.
    indented = []
    for number, line in block:
        if re.match(r"//\s{2,}\S", line):
            indented.append((number, line[2:]))
        elif indented:
            break
    if not indented:
        return []
    depth = min(len(t) - len(t.lstrip()) for _, t in indented)
    found = []
    for number, text in indented:
        if len(text) - len(text.lstrip()) != depth:
            continue  # a continuation
        text = text.strip()
        head = re.split(r":\s|:$|\s{2,}", text, maxsplit=1)[0]
        found.append((number, head))
    return found


def code_words(lines):
    """Every word of the file outside comments, strings and characters."""
    text = "\n".join(lines)
    # One pass, left to right, so that a quote inside a comment or a
    # character literal, or "//" inside a string, is taken for what it is.
    text = re.sub(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'", " ", text, flags=re.S)
    return set(NAME.findall(text))


def camel_words(name):
    return re.findall(r"[A-Z]+[a-z0-9]*|[a-z0-9]+|_", name)


def names_of(head):
    """The names an entry's head gives, with tails spelled out in full."""
    head = re.sub(r"<[^<>]*>", " ", head)  # template arguments
    head = re.sub(r"\([^()]*\)", " ", head)  # argument lists and remarks
    names = []
    for token in re.split(r"[/,\s]+", head):
        token = token.strip("*&;.")
        if not token or token in ("and", "or", "the", "with"):
            continue
        # Names are spelled in capitalised words run together (FindModule,
        # HalveLineBytes); a single word is prose or an acronym.
        if not re.fullmatch(r"[A-Z][a-z0-9]+[A-Z][A-Za-z0-9_]*", token):
            continue
        names.append(token)
    return names


def check(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    words = code_words(lines)
    faults = []
    for number, head in entries(opening_comment(lines)):
        previous = None
        for name in names_of(head):
            held = name in words
            if not held and previous:
                # A tail: the previous name with its last words replaced.
                parts = camel_words(previous)
                for keep in range(len(parts) - 1, 0, -1):
                    candidate = "".join(parts[:keep]) + name
                    if candidate in words:
                        held = True
                        name = candidate
                        break
            if not held:
                faults.append(f"{path}:{number}: the contents list names {name}, which the file does not hold")
            previous = name
    return faults


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    roots = sys.argv[1:] or [os.path.join(top, r) for r in ROOTS]
    faults = []
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "data")
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    faults += check(os.path.join(folder, name))
    for fault in faults:
        print(fault[len(top) + 1:] if fault.startswith(top + "/") else fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
