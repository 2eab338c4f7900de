# Installs with apt-get what the run needs and the machine lacks.
missing=()
want() { # want COMMAND-OR-FILE PACKAGE...
    command -v "$1" >/dev/null || [ -e "$1" ] || missing+=("${@:2}")
}
want cmake cmake
want g++ g++
want clang++ clang
want clang-format clang-format
want strace strace
want script bsdutils
want zip zip
want unzip unzip
want mandoc mandoc
want valgrind valgrind
want /usr/share/zoneinfo/Pacific/Kiritimati tzdata
want x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64
want wine wine wine64
want /usr/lib/x86_64-linux-musl/musl-gcc.specs musl-tools musl-dev
want aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
want /usr/lib/aarch64-linux-musl/musl-gcc.specs musl-dev:arm64
want qemu-aarch64 qemu-user
want npm npm
if [ ${#missing[@]} -gt 0 ]; then
    dpkg --add-architecture arm64
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
