# What the Linux cross toolchain files share; they set CMAKE_SYSTEM_PROCESSOR
# and OVEND_CROSS_TRIPLET first.
set(CMAKE_CXX_COMPILER ${OVEND_CROSS_TRIPLET}-g++)
# Debian's multiarch layout: the target's libraries and their CMake
# packages are in /usr/lib/<triplet>, its headers in /usr/include.
set(CMAKE_LIBRARY_ARCHITECTURE ${OVEND_CROSS_TRIPLET})
# Programs built for the target (the tests, the door in the packaging
# tests) run under qemu-user; its dynamic loader and libraries are the
# multiarch ones under /.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
endif()
