#!/usr/bin/env bash
# Compares the dynamic symbols a shared library defines with the export names
# of a module-definition file.  Usage: check-exports.sh LIBRARY DEF-FILE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
expected=$("$here/exports-from-def.sh" "$2")
actual=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TtWi]$/ {print $3}' | sed 's/@.*//' | sort -u)
if [ "$expected" != "$actual" ]; then
  echo "exports differ from $2:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) exports match $2"
