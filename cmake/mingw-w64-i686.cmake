# Cross build for 32-bit Windows (x86), the demo's own target, with Debian's mingw-w64
# (posix thread model, so std::thread and std::mutex work). As the x64 build
# (cmake/mingw-w64-x86_64.cmake), the programs link statically and need no DLL beyond
# those every Windows has.
#
#   cmake -S . -B build-windows-x86 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
#         -DORVALUNE_HOST_TOOLS=build/orvalune-host-tools.cmake

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(mingw_prefix i686-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Floats in SSE registers, as on x64: single precision rounds as the synthesizer and
# the generators expect (the x87 unit would keep extra bits between operations), and
# the synthesizer's SSE2 path needs no run-time choice below it. Every processor that
# runs Windows 8 or later has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# Static C and C++ runtimes and threads; no debug symbols in the shipped programs. A
# 32-bit program may use 4 GB of address space on 64-bit Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -s -Wl,--large-address-aware")
