#!/usr/bin/env bash
# Builds the API reference with Doxygen into build-docs/html, from the
# installed headers' comments and docs/pages, and installs it under
# PREFIX/share/doc/kepxfm/html when a prefix is given:
#   scripts/docs.sh [PREFIX]
# Fails when an export or public type has no comment, or on any other
# warning; a member of an enumeration or structure in the C headers may go
# without (their tables speak for them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
out="${KEP_DOCS_DIR:-$root/build-docs}"
rm -rf "$out"
mkdir -p "$out"
version=$(sed -n 's/^project(kepxfm VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
cd "$root"
KEP_DOCS_OUT="$out" KEP_VERSION="$version" doxygen docs/Doxyfile
# Members of the C headers' enumerations and structures are documented by
# the tables of their comments; every other warning counts.
grep -v -E '^$' "$out/warnings.txt" |
  grep -v -E '(include|family/[a-z_]+/include)/kep[a-z]+\.h:[0-9]+: warning: Member [^ ]+ \((enumvalue|variable)\) of (file|struct)' \
  > "$out/errors.txt" || true
if [ -s "$out/errors.txt" ]; then
  cat "$out/errors.txt" >&2
  echo "the API reference has $(wc -l < "$out/errors.txt") warnings" >&2
  exit 1
fi
echo "API reference: $out/html/index.html"
if [ $# -ge 1 ]; then
  mkdir -p "$1/share/doc/kepxfm"
  rm -rf "$1/share/doc/kepxfm/html"
  cp -r "$out/html" "$1/share/doc/kepxfm/html"
  echo "installed in $1/share/doc/kepxfm/html"
fi
