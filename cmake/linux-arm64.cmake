# Cross build for 64-bit ARM Linux (Raspberry Pi OS 64-bit, other arm64
# systems) with Debian's cross compiler; the target's libraries come from
# Debian's arm64 packages (scripts/setup-cross.sh arm64). The tests run
# under qemu-user:
#   cmake -S . -B build-arm64 --toolchain cmake/linux-arm64.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(OVEND_CROSS_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
