#!/usr/bin/env bash
# Installs kepxfm into a temporary prefix, then builds and runs the example
# consumer against it twice, through find_package(kepxfm CONFIG) and through
# pkg-config, builds and runs the C++ example (examples/cxx), installs the
# API reference (scripts/docs.sh, which fails on an undocumented export) and
# runs the installed tool.  Also checks that the version of CMakeLists.txt's
# project() is the one the libraries' SONAMEs, the pkg-config files, the
# CMake package, `kepxfm --version` and CHANGELOG.md give, and runs the
# README's examples as printed (check-readme.sh).  Uses its own build folder
# (KEP_INSTALL_BUILD_DIR to change it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${KEP_INSTALL_BUILD_DIR:-$root/build-install-check}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${KEP_JOBS:-4}" >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null

version=$(sed -n 's/^project(kepxfm VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in CMakeLists.txt's project()" >&2; exit 1; }
echo "== version $version everywhere"
same() { [ "$2" = "$3" ] || { echo "$1 says '$2', CMakeLists.txt '$3'" >&2; exit 1; }; }
libdir=$(dirname "$(find "$prefix" -name libkepxfm.so -print -quit)")
for name in kepxfm kepimg kepcnv kepffl kepkrn; do
  soname=$(readelf -d "$libdir/lib$name.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  same "lib$name.so's SONAME" "$soname" "lib$name.so.${version%%.*}"
  same "$name.pc" "$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --modversion "$name")" "$version"
done
same "kepxfmConfigVersion.cmake" \
  "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")/\1/p' "$libdir/cmake/kepxfm/kepxfmConfigVersion.cmake")" "$version"
same "kepxfm --version" "$("$prefix/bin/kepxfm" --version)" "kepxfm $version"
same "CHANGELOG.md's latest entry" "$(sed -n 's/^## \([0-9][0-9.]*\).*/\1/p' "$root/CHANGELOG.md" | head -1)" "$version"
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

echo "== the README's examples"
"$root/scripts/check-readme.sh"
echo "install check passed"
