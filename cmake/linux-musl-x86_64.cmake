# Builds for x86-64 Linux, linked statically against musl.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(musl_compiler x86_64-linux-gnu-g++)
set(musl_packages "sudo apt-get install g++ musl-tools musl-dev")
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
