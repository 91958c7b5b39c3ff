#!/usr/bin/python3
"""Doxygen input filter for the C headers: their comments are plain C
comments written for people, so they are handed to Doxygen as its own.

- the file's first comment becomes the file's documentation (@file);
- a comment on lines of its own documents what follows it;
- a comment after code on the same line documents that code (/**<);
- a section rule (/* ---- Title ---- ... */) opens a group named Title;
  the rule's text documents the section's first member and, through the
  group, every member after it without a comment of its own (the line
  routines share one); the group ends at the next rule or at the header's
  closing `#ifdef __cplusplus`.

Reads the file named by the first argument, writes the result to standard
output, and changes no line count, so Doxygen's line numbers stay right.
"""
import sys


def convert(text):
    lines = text.split("\n")
    out = []
    seen_first = False
    inside = False      # within a comment
    group = False       # a group is open
    for number, line in enumerate(lines):
        if not inside:
            at = line.find("/*")
            if at >= 0 and line.startswith("/* --", at):
                title = line[at + 2:].split("*/")[0].strip().strip("-").strip()
                line = line[:at] + ("/** @} */ " if group else "") + "/** @name " + title + " */ /** @{ */"
                group = True
                # The rule's text documents the section's first member, and
                # through the group the members after it without their own.
                if "*/" not in lines[number][at + 2:]:
                    line += " /**"
                    inside = True
                seen_first = True
                out.append(line)
                continue
            if at >= 0 and not line.startswith("/**", at):
                before = line[:at].strip()
                if not seen_first and not before:
                    line = line[:at] + "/** @file" + line[at + 2:]
                elif before:
                    line = line[:at] + "/**<" + line[at + 2:]
                else:
                    line = line[:at] + "/**" + line[at + 2:]
            if at >= 0:
                seen_first = True
                inside = "*/" not in line[at + 2:]
            if group and line.strip() == "" and number + 1 < len(lines) \
                    and lines[number + 1].startswith("#ifdef __cplusplus"):
                line = "/** @} */"
                group = False
        elif "*/" in line:
            inside = False
        out.append(line)
    return "\n".join(out)


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as source:
        sys.stdout.write(convert(source.read()))
