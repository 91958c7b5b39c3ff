#!/usr/bin/env bash
# Runs the README's examples as printed, so that what a newcomer copies works:
# every ```sh block, and every ```cmake block inside a small project of its
# own.  Blocks made only of scripts/ commands are left out: they are CI's own
# steps (.ci/run) and run there; so are blocks right after a line
# `<!-- not run here: REASON -->`, which says where they are run instead.
#   scripts/check-readme.sh [PREFIX]
# The one liberty taken: /opt/kepxfm, the README's example prefix, becomes
# PREFIX (default a temporary folder), so that nothing is written outside.
# Blocks that build the tree (`cmake -S`) run at its top; the others run in a
# scratch folder holding what the README takes for the reader's own files:
# app.c (examples/consumer/consumer.c) and photo.png, photo.jpg, photo.bmp,
# card.png.  The installed tool is first on PATH.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$(realpath -m "${1:-$work/prefix}")

/usr/bin/python3 - "$root/README.md" "$work/blocks" <<'EOF'
import os
import re
import sys

readme, out = sys.argv[1], sys.argv[2]
os.makedirs(out)
blocks = re.findall(r"^(<!-- not run[^\n]*-->\n)?```(\w+)\n(.*?)^```$", open(readme).read(), re.M | re.S)
kept = 0
for n, (skip, lang, text) in enumerate(blocks):
    commands = [l for l in text.splitlines() if l.strip() and not l.lstrip().startswith("#")]
    if skip or lang not in ("sh", "cmake") or all(l.startswith("scripts/") for l in commands):
        continue
    kept += 1
    with open(os.path.join(out, f"{n:02d}.{lang}"), "w") as f:
        f.write(text)
if kept == 0:
    sys.exit("check-readme.sh: no examples found in README.md")
EOF

scratch="$work/scratch"
mkdir -p "$scratch"
cp "$root/examples/consumer/consumer.c" "$scratch/app.c"
export PATH="$prefix/bin:$PATH"
# Blocks that build and install the tree first, in the README's order; then
# the ones that use what they installed.
ordered=()
for block in "$work"/blocks/*.sh; do grep -q 'cmake -S' "$block" && ordered+=("$block"); done
for block in "$work"/blocks/*; do grep -q 'cmake -S' "$block" || ordered+=("$block"); done
status=0
for block in "${ordered[@]}"; do
  name=$(basename "$block")
  sed -i "s|/opt/kepxfm|$prefix|g" "$block"
  echo "== README example $name: $(head -1 "$block")"
  case $block in
    *.cmake)
      project="$work/cmake-$name"
      mkdir -p "$project"
      { echo "cmake_minimum_required(VERSION 3.16)"
        echo "project(app C)"
        echo "add_executable(app app.c)"
        cat "$block"; } >"$project/CMakeLists.txt"
      cp "$scratch/app.c" "$project/"
      run="cmake -S '$project' -B '$project/build' -DCMAKE_PREFIX_PATH='$prefix' >/dev/null && cmake --build '$project/build' >/dev/null && '$project/build/app'"
      dir=$root ;;
    *)
      run="source '$block'"
      dir=$scratch
      grep -q 'cmake -S' "$block" && dir=$root ;;
  esac
  # The tool's examples need pictures to work on; they come from the
  # installed tool itself once the install block has run.
  if [ "$dir" = "$scratch" ] && [ ! -f "$scratch/photo.png" ] && [ -x "$prefix/bin/kepxfm" ]; then
    cp "$root/tests/data/corpus/pillow/jpeg/hopper.jpg" "$scratch/photo.jpg"
    (cd "$scratch" && kepxfm convert photo.jpg -o photo.png && kepxfm convert photo.jpg -o photo.bmp &&
      kepxfm scale 200x100 photo.png -o card.png) >/dev/null
  fi
  if ! (cd "$dir" && bash -euo pipefail -c "$run") >"$work/$name.log" 2>&1; then
    echo "   FAILED as printed:"; sed 's/^/     | /' "$block"; echo "   output:"; tail -20 "$work/$name.log"
    status=1
  fi
done
[ $status = 0 ] && echo "README examples passed"
exit $status
