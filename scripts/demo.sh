#!/usr/bin/env bash
# The demonstration: sets up what is missing, builds into build/, draws a
# test card, turns it every way the library can with the kepxfm tool, and
# lays the results side by side in out/demo/contact-sheet.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build="${KEP_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target kepxfm_tool test_card contact_sheet >/dev/null

out="$root/out/demo"
rm -rf "$out"
mkdir -p "$out"
kepxfm() { "$build/tools/kepxfm/kepxfm" "$@"; }
card="$out/card.png"
"$build/examples/test_card" "$card" 320 240
results=("$card")
step() { echo "  $1"; }

echo "kepxfm demonstration: results in out/demo/"
step "the six orientations"
for operation in mirror flip transpose turn-left turn-right half; do
  kepxfm orient "$operation" "$card" -o "$out/orient-$operation.png"
  results+=("$out/orient-$operation.png")
done

step "resizing, nearest and smooth, down and up"
for method in nearest smooth; do
  kepxfm scale 25% --method "$method" "$card" -o "$out/scale-$method-down.png"
  kepxfm scale 250% --method "$method" "$card" -o "$out/scale-$method-up.png"
  results+=("$out/scale-$method-down.png" "$out/scale-$method-up.png")
done
kepxfm scale 160x240! "$card" -o "$out/scale-squeezed.png"
results+=("$out/scale-squeezed.png")

step "rotation about several pivots"
kepxfm rotate 30 --pivot centre "$card" -o "$out/rotate-30-centre.png"
kepxfm rotate 12.5 --pivot top-left "$card" -o "$out/rotate-12.5-top-left.png"
kepxfm rotate -45 --pivot bottom-right "$card" -o "$out/rotate-minus-45-bottom-right.png"
results+=("$out/rotate-30-centre.png" "$out/rotate-12.5-top-left.png" "$out/rotate-minus-45-bottom-right.png")

step "a keystone and a lean"
kepxfm distort 60,0 0,239 319,239 259,0 "$card" -o "$out/distort-keystone.png"
kepxfm distort 0,40 0,239 319,199 319,0 "$card" -o "$out/distort-lean.png"
results+=("$out/distort-keystone.png" "$out/distort-lean.png")

step "format conversions"
kepxfm convert "$card" -o "$out/card.jpg"
kepxfm convert "$card" -o "$out/card.tif"
kepxfm convert "$out/card.tif" -o "$out/card.bmp"
results+=("$out/card.jpg" "$out/card.bmp")

step "several at once: every orientation turned back to a quarter size, four workers"
mkdir -p "$out/small"
kepxfm scale 25% "$out"/orient-*.png -o "$out/small" -j 4

kepxfm info "$card" "$out/card.jpg"

step "the contact sheet"
"$build/examples/contact_sheet" "$out/contact-sheet.png" 200 6 "${results[@]}"
# The tiles, left to right and top to bottom.
printf '%s\n' "${results[@]##*/}" > "$out/contact-sheet.txt"
echo "done: out/demo/contact-sheet.png (tiles listed in contact-sheet.txt)"
