# What the parts of the run share. Everything that the run makes goes under
# $work, which goes when the run ends, pass or fail.
work=$(mktemp -d)
shm=
trap 'rm -rf "$work" ${shm:+"$shm"}' EXIT

# configure ARGS...: configures a build, failing on any warning
configure() {
    cmake --fresh --warn-uninitialized -Werror=dev "$@" 2>&1 | tee "$work/configure.log"
    if grep -q 'Warning' "$work/configure.log"; then
        echo "configuring warned" >&2
        exit 1
    fi
}

# ctest_all CTEST ARG...: runs the tests, failing if any fails or is skipped
ctest_all() {
    local status=0
    "$@" --output-on-failure --no-tests=error >"$work/ctest.log" 2>&1 || status=$?
    cat "$work/ctest.log"
    if grep -q 'Skipped' "$work/ctest.log"; then
        echo "a test was skipped: CI installs every tool that the tests use" >&2
        return 1
    fi
    return $status
}

workflow() { # workflow PRESET: makes a release, failing if a test is skipped
    cmake --workflow --preset "$1" 2>&1 | tee "$work/workflow.log"
    ! grep -q 'Skipped' "$work/workflow.log"
}

tests() { # tests BUILD: how many tests BUILD registers
    ctest --test-dir "$1" -N | sed -n 's/^Total Tests: //p'
}

lacks() { # lacks PATTERN COMMAND...: fails if a line that COMMAND writes matches
    "${@:2}" >"$work/output" || return 1
    ! grep -a -E "$1" "$work/output"
}

sources() { # sources DIR: copies the tracked files, as they are, to DIR
    mkdir -p "$1"
    git -C "$root" ls-files -z | tar -C "$root" --null -T - -cf - | tar -xf - -C "$1"
}

# wine_at DIR: sets wine to the start of a command that runs under a Wine of
# its own, which keeps its prefix and its server's files in DIR: the way that
# the Windows toolchain runs its tests, cmake/wine.sh.
wine_at() {
    wine=(sh "$PWD/cmake/wine.sh" "$1")
}

toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
# The release targets, from their table; each has the workflow release-NAME.
mapfile -t targets < <(awk '!/^#/ { print $1 }' "$root/cmake/targets.txt")

row() { # row TARGET: sets the columns of TARGET's row, empty where it has "-"
    local column
    read -r name system processor compiler musl deb emulator packages \
        < <(grep "^$1 " "$root/cmake/targets.txt")
    for column in musl deb emulator; do
        [ "${!column}" != - ] || printf -v "$column" ''
    done
}

artefacts() { # artefacts BUILD: the paths of what BUILD packs, as CMake names them
    sed "s|^|$1/|" "$1/artefacts.txt"
}
