# Cross build for 32-bit ARM Linux with hardware floating point (Raspberry
# Pi OS 32-bit, ARMv7 and later) with Debian's cross compiler; the target's
# libraries come from Debian's armhf packages (scripts/setup-cross.sh
# armhf). The tests run under qemu-user:
#   cmake -S . -B build-armhf --toolchain cmake/linux-armhf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(OVEND_CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
