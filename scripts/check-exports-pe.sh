#!/usr/bin/env bash
# Compares the export table of a Windows DLL (names and ordinals) with a
# module-definition file.  Usage: check-exports-pe.sh DLL DEF-FILE
set -euo pipefail
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
expected=$(awk '/^EXPORTS/{on=1; next} on && NF {sub(/@[0-9]+$/, "", $1); o=$2; sub(/^@/, "", o); print o, $1}' "$2" | sort -n)
# The name table lists "[index] name"; the ordinal is index + base.
table=$("$objdump" -p "$1")
base=$(awk '/Ordinal Base/ {print $NF; exit}' <<<"$table")
actual=$(awk -v base="$base" '
  /\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
  on && /^\t\[/ {line = $0; gsub(/[\[\]\t]/, " ", line); split(line, f, " "); print f[1] + base, f[2]; next}
  on && NF == 0 {exit}' <<<"$table" | sort -n)
if [ "$expected" != "$actual" ]; then
  echo "exports differ from $2 (ordinal name):"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) exports match $2, names undecorated, ordinals as listed"
