#!/usr/bin/env bash
# Installs kepxfm into a temporary prefix, then builds and runs the example
# consumer against it twice, through find_package(kepxfm CONFIG) and through
# pkg-config, builds and runs the C++ example (examples/cxx), installs the
# API reference (scripts/docs.sh, which fails on an undocumented export) and
# runs the installed tool.  Also checks the libraries' SONAMEs.  Uses its
# own build folder (KEP_INSTALL_BUILD_DIR to change it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KEP_INSTALL_BUILD_DIR:-$root/build-install-check}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${KEP_JOBS:-4}" >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null

libdir=$(dirname "$(find "$prefix" -name libkepxfm.so -print -quit)")
for name in kepxfm kepimg kepcnv kepffl kepkrn; do
  soname=$(readelf -d "$libdir/lib$name.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [ "$soname" = "lib$name.so.0" ] || { echo "lib$name.so: SONAME '$soname'" >&2; exit 1; }
done
for header in kepxfm.h kepxfm.hpp kepbase.h kepimg.h kepcnv.h kepffl.h kepkrn.h; do
  [ -f "$prefix/include/$header" ] || { echo "missing include/$header" >&2; exit 1; }
done

echo "== find_package(kepxfm CONFIG)"
cmake -S "$root/examples/consumer" -B "$work/consumer-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer-cmake" >/dev/null
"$work/consumer-cmake/consumer"

echo "== pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
cc "$root/examples/consumer/consumer.c" $(pkg-config --cflags --libs kepxfm kepimg) \
  -Wl,-rpath,"$(pkg-config --variable=libdir kepxfm)" -o "$work/consumer-pc"
"$work/consumer-pc"

echo "== the C++ interface, find_package(kepxfm CONFIG) and kepxfm::cxx"
cmake -S "$root/examples/cxx" -B "$work/tilt" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/tilt" >/dev/null
"$build/examples/test_card" "$work/card.png" 120 90
"$work/tilt/tilt" "$work/card.png" "$work/tilted.png" 2>/dev/null
"$prefix/bin/kepxfm" info "$work/tilted.png"

echo "== the API reference, into the install"
KEP_DOCS_DIR="$work/docs" "$root/scripts/docs.sh" "$prefix"
[ -f "$prefix/share/doc/kepxfm/html/index.html" ] || { echo "no API reference installed" >&2; exit 1; }

echo "== the installed tool"
"$prefix/bin/kepxfm" --version
echo "install check passed"
