"""Builds the binding: the C++ libraries with CMake (the tree above this
folder), then the extension against them.  The shared libraries travel inside
the package, found through the extension's $ORIGIN run path.

KEPXFM_CMAKE_BUILD=DIR reuses a CMake build of the tree that is already
made (as CI does with the test suite's build); otherwise the libraries are
built in build/cmake here.
"""

import glob
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


class BuildWithLibraries(build_ext):
    def run(self):
        build = os.environ.get("KEPXFM_CMAKE_BUILD") or os.path.join(HERE, "build", "cmake")
        stage = os.path.join(HERE, "build", "stage")
        # CMAKE_BUILD_PARALLEL_LEVEL, when set, says how many jobs; else one
        # per processor.
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
        if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            self._run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                       "-DKEP_BUILD_TESTS=OFF", "-DKEP_BUILD_TOOLS=OFF"])
        self._run(["cmake", "--build", build, "-j", jobs])
        shutil.rmtree(stage, ignore_errors=True)
        self._run(["cmake", "--install", build, "--prefix", stage])
        libdir = os.path.dirname(glob.glob(os.path.join(stage, "lib*", "libkepxfm.so"))[0])
        for extension in self.extensions:
            extension.include_dirs.append(os.path.join(stage, "include"))
            extension.library_dirs.append(libdir)
        super().run()
        # The libraries, by their SONAMEs, beside the extension.
        target = os.path.join(self.build_lib, "kepxfm")
        os.makedirs(target, exist_ok=True)
        for library in glob.glob(os.path.join(libdir, "libkep*.so.0")):
            shutil.copy2(os.path.realpath(library), os.path.join(target, os.path.basename(library)))

    def _run(self, command):
        print(" ".join(command), file=sys.stderr)
        subprocess.run(command, check=True)


binding = Extension(
    "kepxfm._kepxfm",
    sources=["src/module.cpp"],
    language="c++",
    libraries=["kepxfm", "kepimg", "kepcnv", "kepffl", "kepkrn"],
    # Results must be the same bits as the C library's: no contraction, no
    # fast-math (the binding does no arithmetic on pixels, but says so).
    extra_compile_args=["-std=c++20", "-fvisibility=hidden", "-ffp-contract=off",
                        "-Wall", "-Wextra", "-Werror"],
    extra_link_args=["-Wl,-rpath,$ORIGIN"],
)

setup(ext_modules=[binding], cmdclass={"build_ext": BuildWithLibraries})
