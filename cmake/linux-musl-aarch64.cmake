# Builds for 64-bit ARM Linux, linked statically against musl, and runs what
# it builds under qemu-user, so that CTest tests the ARM program here. A cache
# entry, so that -DCMAKE_CROSSCOMPILING_EMULATOR=... can name another.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(musl_compiler aarch64-linux-gnu-g++)
set(musl_packages "sudo dpkg --add-architecture arm64 && sudo apt-get update && \
sudo apt-get install g++-aarch64-linux-gnu musl-dev:arm64 qemu-user")
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64
  CACHE STRING "The command that runs the ARM programs that this build makes")
