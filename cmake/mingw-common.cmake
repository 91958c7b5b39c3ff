# What both Windows cross-builds share, for Debian's mingw-w64 (POSIX threads,
# so that std::mutex and std::thread are available); tests run under Wine.
# The including toolchain file sets KEP_MINGW_ARCH (i686 or x86_64) first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KEP_MINGW_ARCH})
set(CMAKE_C_COMPILER ${KEP_MINGW_ARCH}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${KEP_MINGW_ARCH}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${KEP_MINGW_ARCH}-w64-mingw32-windres)
set(CMAKE_DLLTOOL ${KEP_MINGW_ARCH}-w64-mingw32-dlltool)
# Callers may name more roots (the cross-built codec libraries) with
# -DCMAKE_FIND_ROOT_PATH=...; the toolchain's own comes after them.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KEP_MINGW_ARCH}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# No compiler runtime DLLs to ship: libgcc, libstdc++ and winpthreads go
# into each module.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
