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

toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
presets=(release-linux release-linux-aarch64 release-windows)
