# Cross-builds the Windows console programs with Debian's mingw-w64
# (g++-mingw-w64-x86-64-posix): TovixCFG.exe and TovixRead.exe, each one
# statically linked file that runs on a bare 64-bit Windows. The tests run
# under wine on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOVIX_MINGW_PREFIX x86_64-w64-mingw32)
# The posix flavour: its libstdc++ has std::thread and std::mutex.
set(CMAKE_C_COMPILER ${TOVIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOVIX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOVIX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TOVIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLLs beside the program: the C++ runtime and winpthread go inside.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and gtest_discover_tests start the test programs through wine.
find_program(TOVIX_WINE NAMES wine wine64)
if(TOVIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOVIX_WINE})
endif()

# -O2 as on Linux: at -O3 this compiler's libstdc++ string code draws false
# -Wrestrict and -Wmaybe-uninitialized warnings.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags for Release builds")
