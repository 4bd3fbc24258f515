# Cross build for 64-bit Windows with Debian's mingw-w64 (its POSIX threads
# variant, for std::thread and std::mutex). The program is linked statically:
# it needs no DLL beyond Windows' own. The tests run under Wine, in a Wine
# prefix of the build tree's own (scripts/setup.sh installs both):
#   cmake -S . -B build-windows --toolchain cmake/windows-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OVEND_CROSS_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OVEND_CROSS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OVEND_CROSS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OVEND_CROSS_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${OVEND_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C and C++ runtimes and winpthreads inside the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Wine through a script of the build tree's (written at configure time)
# that keeps the prefix in the build tree and Wine quiet.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
