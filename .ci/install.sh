# Installs with apt-get what the run needs and the machine lacks: what the
# tools below need, and every release target's packages from its table.
missing=()
want() { # want COMMAND-OR-FILE PACKAGE...
    command -v "$1" >/dev/null || [ -e "$1" ] || missing+=("${@:2}")
}
want git git
want cmake cmake
want g++ g++
want clang++ clang
want clang-format clang-format
want strace strace
want script bsdutils
want zip zip
want unzip unzip
want mandoc mandoc
want man man-db
want valgrind valgrind
want lintian lintian
want /usr/share/zoneinfo/Pacific/Kiritimati tzdata
want npm npm
for target in "${targets[@]}"; do
    row "$target"
    for package in $packages; do
        dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
            missing+=("$package")
    done
done
if [ ${#missing[@]} -gt 0 ]; then
    for package in "${missing[@]}"; do
        case $package in
        *:*) dpkg --add-architecture "${package#*:}" ;;
        esac
    done
    apt-get update
    # Without their recommendations: with armhf added, Wine's would bring in
    # the ARM Wine, which then stands in for the x86-64 one.
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
