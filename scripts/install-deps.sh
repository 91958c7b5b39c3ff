#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, when
# any is missing.  Needs root (or sudo) only when something must be installed;
# when nothing is missing it touches neither the package lists nor apt's lock.
# Another installation holding apt's lock is waited for (up to ten minutes)
# rather than failing the run.
set -euo pipefail

packages=(
  cmake g++ make pkg-config clang-format-14
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libtiff-dev libgif-dev libjpeg62-turbo-dev
  libcli11-dev libimagequant-dev
  netpbm libtiff-tools python3-pil
  libexif-dev liblcms2-dev libimage-exiftool-perl imagemagick
  libwebp-dev webp libgs-common libheif-dev libheif-examples libavif-dev libavif-bin
  python3-dev python3-venv python3-pip python3-setuptools python3-wheel pybind11-dev
  python3-numpy python3-pytest python3-distributed doxygen
)
if [ "${KEP_BENCH:-0}" = 1 ]; then packages+=(libopencv-dev libvips-dev); fi
if [ "${KEP_FUZZ:-0}" = 1 ]; then packages+=(clang libclang-rt-14-dev); fi
# Windows: the cross compilers; nasm and Debian's source tools for the codec
# libraries (scripts/build-windows-codecs.sh); LLVM's import-library tool,
# compiler and linker in MSVC mode for the MSVC import libraries and their
# test; Wine to run the tests; zip for the package.
if [ "${KEP_WINDOWS:-0}" = 1 ]; then packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 googletest nasm dpkg-dev clang lld llvm wine wine32:i386 wine64 zip); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Wine's 32-bit half comes from the i386 architecture.
if [ "${KEP_WINDOWS:-0}" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
apt=($sudo apt-get -o DPkg::Lock::Timeout=600)
# The lock timeout covers dpkg's lock; the package lists' lock, held by
# another update, is waited for here.
for attempt in $(seq 1 20); do
  "${apt[@]}" update -qq && break
  [ "$attempt" -lt 20 ] || { echo "install-deps.sh: apt-get update kept failing" >&2; exit 1; }
  echo "apt-get update failed (another update holding the lists?); again in 30 s" >&2
  sleep 30
done
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
