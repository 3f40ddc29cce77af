# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64).
# The POSIX thread model of the compiler brings the monotonic clock and
# nanosleep (winpthreads); everything is linked statically, so the programs
# import only DLLs that every Windows has (KERNEL32, msvcrt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(FWOPX_MINGW x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${FWOPX_MINGW}-g++-posix ${FWOPX_MINGW}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${FWOPX_MINGW}-gcc-posix ${FWOPX_MINGW}-gcc REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${FWOPX_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${FWOPX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
