#!/usr/bin/env bash
# Makes the Windows package from a Windows build (scripts/test.sh --windows
# or --windows64 made it): the folder <build>/package/kepxfm-<version>-win32
# (or -win64) with stripped modules, and its zip beside it.  Then checks it as
# a user would: every module stripped and present, examples/consumer built
# against the package through find_package(kepxfm CONFIG) with the GNU
# toolchain, and run under Wine with the package's bin/ as its only company,
# as is the packaged kepxfm.exe.
#   scripts/package-windows.sh [32|64]   (default 32)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bits=${1:-32}
case "$bits" in 32) arch=i686 ;; 64) arch=x86_64 ;; *) echo "usage: $0 [32|64]" >&2; exit 2 ;; esac
build="${KEP_BUILD_DIR:-$root/build-win$bits}"
[ -f "$build/CMakeCache.txt" ] || { echo "$build: run scripts/test.sh --windows${bits/32/} first" >&2; exit 2; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="kepxfm-$version-win$bits"
package="$build/package/$name"
rm -rf "$build/package"
cmake --build "$build" -j "$(nproc)" >/dev/null
cmake --install "$build" --prefix "$package" --strip >/dev/null
(cd "$build/package" && zip -qr "$name.zip" "$name")
echo "package: $build/package/$name.zip ($(du -k "$build/package/$name.zip" | cut -f1) KiB)"

failed=0
fail() { echo "package: $*" >&2; failed=1; }
for dll in KEPXFM KEPIMG KEPCNV KEPFFL KEPKRN; do
  for file in "bin/$dll$bits.dll" "lib/lib$dll$bits.dll.a" "lib/$dll$bits.lib"; do
    [ -f "$package/$file" ] || fail "missing $file"
  done
done
for file in bin/kepxfm.exe include/kepxfm.h include/kepbase.h include/kepimg.h include/kepcnv.h \
  include/kepffl.h include/kepkrn.h lib/cmake/kepxfm/kepxfmConfig.cmake; do
  [ -f "$package/$file" ] || fail "missing $file"
done
for module in "$package"/bin/*.dll "$package"/bin/*.exe; do
  if "$arch-w64-mingw32-objdump" -h "$module" | grep -q '\.debug_'; then
    fail "$(basename "$module") is not stripped"
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$root/examples/consumer" -B "$work/consumer" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" -Dkepxfm_DIR="$package/lib/cmake/kepxfm" >/dev/null
cmake --build "$work/consumer" >/dev/null
cp -r "$package/bin" "$work/run"
cp "$work/consumer/consumer.exe" "$work/run/"
export WINEDEBUG=-all WINEPREFIX="$build/wine"
wine "$work/run/consumer.exe" | tr -d '\r' || fail "the consumer built against the package failed"
wine "$work/run/kepxfm.exe" --version | tr -d '\r' || fail "the packaged kepxfm.exe failed"
[ $failed -eq 0 ] && echo "package check passed"
exit $failed
