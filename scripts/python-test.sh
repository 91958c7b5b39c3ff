#!/usr/bin/env bash
# Installs the Python package (python/) into a virtual environment in
# build-python/ with Debian's Python, numpy, pip and setuptools and nothing
# downloaded, then runs its tests with Debian's pytest: the arrays, the
# golden checksums, the README example, the batch command on a local dask
# cluster with a worker killed midway.
#
# The environment sees Debian's packages (--system-site-packages) because
# numpy, pybind11, dask and pytest come from there; Debian's Python is
# externally managed, so nothing is installed into it.  The libraries come
# from the build in build/ when scripts/test.sh has made it (KEPXFM_CMAKE_BUILD
# names another), else from a build of their own under python/build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
python=/usr/bin/python3
work="$root/build-python"
if [ -z "${KEPXFM_CMAKE_BUILD:-}" ] && [ -f "$root/build/CMakeCache.txt" ]; then
  export KEPXFM_CMAKE_BUILD="$root/build"
fi
[ -x "$work/venv/bin/python" ] || "$python" -m venv --system-site-packages --without-pip "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation --no-deps \
  --disable-pip-version-check --force-reinstall "$root/python"
# From a folder of its own, so that the source tree's kepxfm/ (without the
# built extension) does not shadow the installed package.
cd "$work"
"$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests" "$@"
