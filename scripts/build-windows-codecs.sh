#!/usr/bin/env bash
# Cross-builds the codec libraries of the file-format library's PNG, TIFF,
# GIF and JPEG modules for Windows, as static libraries, from Debian's
# source packages of the bookworm release (zlib, libpng, libjpeg-turbo with
# its SIMD code, giflib, libtiff, lcms2 for CMYK files and ICC profiles,
# libexif for the tool's EXIF blocks, and libimagequant for the tool's
# palettes).
#   scripts/build-windows-codecs.sh i686|x86_64 DIR
# Leaves DIR/prefix/{include,lib} for the Windows build to find
# (-DCMAKE_FIND_ROOT_PATH=DIR/prefix).  The sources and the libraries stay in
# DIR: a later run with the same script and toolchain does nothing.
#
# libtiff gets the codecs that come with it plus zlib (Deflate, PixarLog),
# libjpeg (JPEG, old-style JPEG) and Zstandard; the other optional outside
# codecs (JBIG, LZMA, WebP, LERC, libdeflate) are left out, so such rare files open
# on Windows only where the native build's libtiff has them too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:?"usage: $0 i686|x86_64 DIR"}
dir=${2:?"usage: $0 i686|x86_64 DIR"}
case "$arch" in i686 | x86_64) ;; *) echo "$0: unknown architecture $arch" >&2; exit 2 ;; esac
host=$arch-w64-mingw32
toolchain=$root/cmake/mingw-$arch.cmake
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
prefix=$dir/prefix
stamp=$prefix/built-by
key=$(cat "$0" "$toolchain" | sha256sum | cut -c1-16)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
  exit 0
fi
jobs=${KEP_JOBS:-$(nproc)}
start=$SECONDS
log=$dir/build.log
: > "$log"
step() { echo "windows codecs ($arch): $*" >&2; }
# Output only when a step fails.
quiet() {
  if ! "$@" >> "$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$0: failed: $*  (whole log: $log)" >&2
    exit 1
  fi
}

# ---- Sources: a private apt list of the release's source packages --------------
# The system's own lists stay as they are; the security archive's source files
# are not served, the release's are.
sources=$dir/sources
mkdir -p "$sources/lists/partial" "$sources/cache/archives/partial"
cat > "$sources/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
EOF
apt=(-o Dir::Etc::SourceList="$sources/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o Dir::State::Lists="$sources/lists" -o Dir::Cache="$sources/cache" -o Debug::NoLocking=1
  -o APT::Sandbox::User=root)
packages=(zlib libpng1.6 libjpeg-turbo giflib libzstd tiff lcms2 libexif libimagequant)
if ! ls -d "$sources"/tree/{zlib,libpng1.6,libjpeg-turbo,giflib,libzstd,tiff,lcms2,libexif,libimagequant}-* > /dev/null 2>&1; then
  step "fetching ${packages[*]}"
  quiet apt-get "${apt[@]}" update
  rm -rf "$sources/tree"
  mkdir -p "$sources/tree"
  (cd "$sources/tree" && quiet apt-get "${apt[@]}" source "${packages[@]}")
fi
src() { ls -d "$sources"/tree/"$1"-*/ | head -n 1; }

# ---- Building ---------------------------------------------------------------------
# The arithmetic flags of the project's own code: SSE, no contraction.
cflags="-O2 -msse2 -mfpmath=sse -ffp-contract=off"
build=$dir/build
rm -rf "$build" "$prefix"
mkdir -p "$build" "$prefix/include" "$prefix/lib"
cmake_args=(-G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix"
  -DBUILD_SHARED_LIBS=OFF)

# zlib and giflib: a handful of C files each, compiled straight into archives.
archive() {  # archive NAME SOURCE-DIR FILE...
  local name=$1 from=$2 objects=() f
  shift 2
  mkdir -p "$build/$name"
  for f in "$@"; do
    quiet "$host-gcc-posix" $cflags -c "$from/$f.c" -o "$build/$name/$f.o"
    objects+=("$build/$name/$f.o")
  done
  quiet "$host-ar" rcs "$prefix/lib/lib$name.a" "${objects[@]}"
}

step "zlib"
archive z "$(src zlib)" adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback \
  inffast inflate inftrees trees uncompr zutil
cp "$(src zlib)"/{zlib.h,zconf.h} "$prefix/include/"

step "libpng"
quiet cmake -S "$(src libpng1.6)" -B "$build/png" "${cmake_args[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
  -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
quiet cmake --build "$build/png" -j "$jobs" --target install

step "libjpeg-turbo (SIMD: nasm)"
quiet cmake -S "$(src libjpeg-turbo)" -B "$build/jpeg" "${cmake_args[@]}" -DENABLE_SHARED=OFF \
  -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
quiet cmake --build "$build/jpeg" -j "$jobs" --target jpeg-static
cp "$build/jpeg/libjpeg.a" "$prefix/lib/"
cp "$(src libjpeg-turbo)"/{jpeglib.h,jmorecfg.h,jerror.h} "$build/jpeg/jconfig.h" "$prefix/include/"

step "giflib"
archive gif "$(src giflib)" dgif_lib egif_lib gifalloc gif_err gif_font gif_hash \
  openbsd-reallocarray quantize
cp "$(src giflib)/gif_lib.h" "$prefix/include/"

# Zstandard for libtiff's ZSTD compression, which Debian's own libtiff
# reads: the library's C files (no assembly, one thread).
step "libzstd"
zstd=$(src libzstd)/lib
mkdir -p "$build/zstd"
objects=()
for f in "$zstd"/common/*.c "$zstd"/compress/*.c "$zstd"/decompress/*.c; do
  o="$build/zstd/$(basename "$f" .c).o"
  quiet "$host-gcc-posix" $cflags -DZSTD_DISABLE_ASM -DZSTD_MULTITHREAD=0 -I"$zstd" -I"$zstd/common" -c "$f" -o "$o"
  objects+=("$o")
done
quiet "$host-ar" rcs "$prefix/lib/libzstd.a" "${objects[@]}"
cp "$zstd"/{zstd.h,zstd_errors.h,zdict.h} "$prefix/include/"

step "libtiff"
quiet cmake -S "$(src tiff)" -B "$build/tiff" "${cmake_args[@]}" -Dtiff-tools=OFF -Dtiff-tests=OFF \
  -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF -Dzlib=ON -Dpixarlog=ON -Djpeg=ON -Dold-jpeg=ON \
  -Djbig=OFF -Dlzma=OFF -Dzstd=ON -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=OFF
quiet cmake --build "$build/tiff" -j "$jobs" --target install

step "lcms2"
lcms=$(src lcms2)
mkdir -p "$build/lcms2"
objects=()
for f in "$lcms"/src/*.c; do
  o="$build/lcms2/$(basename "$f" .c).o"
  quiet "$host-gcc-posix" $cflags -I"$lcms/include" -I"$lcms/src" -c "$f" -o "$o"
  objects+=("$o")
done
quiet "$host-ar" rcs "$prefix/lib/liblcms2.a" "${objects[@]}"
cp "$lcms"/include/lcms2.h "$prefix/include/"

step "libexif"
exif=$(src libexif)
mkdir -p "$build/exif/libexif" "$prefix/include/libexif"
# What its configure would write for this build: no translations.
printf '#define GETTEXT_PACKAGE "libexif-12"\n#define LOCALEDIR ""\n' > "$build/exif/config.h"
echo '#include <stdint.h>' > "$build/exif/libexif/_stdint.h"
objects=()
for f in "$exif"/libexif/*.c "$exif"/libexif/*/*.c; do
  o="$build/exif/$(echo "${f#"$exif"/}" | tr / _ | sed 's/\.c$/.o/')"
  quiet "$host-gcc-posix" $cflags -I"$build/exif" -I"$exif" -I"$exif/libexif" -c "$f" -o "$o"
  objects+=("$o")
done
quiet "$host-ar" rcs "$prefix/lib/libexif.a" "${objects[@]}"
cp "$exif"/libexif/*.h "$build/exif/libexif/_stdint.h" "$prefix/include/libexif/"

# libimagequant 2.17 is C: its files compiled straight into an archive, without
# OpenMP (the tool quantises one image a thread anyway).
step "libimagequant"
liq=$(src libimagequant)
mkdir -p "$build/imagequant"
objects=()
for f in "$liq"/{pam,mediancut,blur,mempool,kmeans,nearest,libimagequant}.c; do
  o="$build/imagequant/$(basename "$f" .c).o"
  quiet "$host-gcc-posix" $cflags -std=c99 -DNDEBUG -I"$liq" -c "$f" -o "$o"
  objects+=("$o")
done
quiet "$host-ar" rcs "$prefix/lib/libimagequant.a" "${objects[@]}"
cp "$liq"/libimagequant.h "$prefix/include/"

echo "$key" > "$stamp"
step "done in $((SECONDS - start)) s"
