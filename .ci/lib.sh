# What the parts of the run share. Everything that the run makes goes under
# $work, which goes when the run ends, pass or fail, with every Wine server,
# GnuPG agent and HTTP server that the run started.
work=$(mktemp -d)
shm=
wines=()
gnupgs=()
server=
finish() {
    local dir
    for dir in "${wines[@]}"; do
        sh "$root/cmake/wine.sh" "$dir" --stop wineserver || :
    done
    for dir in "${gnupgs[@]}" "$work"/*/var/cache/dnf/*/pubring; do
        [ ! -d "$dir" ] || gpgconf --homedir "$dir" --kill gpg-agent || :
    done
    [ -z "$server" ] || kill "$server" || :
    rm -rf "$work" ${shm:+"$shm"}
}
trap finish EXIT
. tools/targets.sh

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

tests() { # tests BUILD: how many tests BUILD registers
    ctest --test-dir "$1" -N | sed -n 's/^Total Tests: //p'
}

lacks() { # lacks PATTERN COMMAND...: fails if a line that COMMAND writes matches
    "${@:2}" >"$work/output" || return 1
    ! grep -a -E "$1" "$work/output"
}

# wine_at DIR: sets wine to the start of a command that runs under a Wine of
# its own, which keeps its prefix and its server's files in DIR, the way that
# the Windows toolchain runs its tests, cmake/wine.sh; its server is started
# with "${wine[@]}" --start wine wineserver, and stopped when the run ends.
wine_at() {
    wine=(sh "$root/cmake/wine.sh" "$1")
    wines+=("$1")
}

# The Windows target, cross-compiled and tested under Wine.
toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain.cmake -DEVENS_TARGET=windows)
mapfile -t targets < <(targets)

# fingerprint NAME [OPTION...]: makes a throwaway signing key in GNUPGHOME,
# with gpg's OPTIONs, and writes its fingerprint
fingerprint() {
    gpg --batch --passphrase '' "${@:2}" --quick-gen-key "$1 <$1@example.org>" ed25519 sign 1y 2>/dev/null
    gpg --with-colons --list-keys "$1@example.org" 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'
}

commit() { # commit MESSAGE: commits every change, dated SOURCE_DATE_EPOCH
    GIT_AUTHOR_DATE=@$SOURCE_DATE_EPOCH GIT_COMMITTER_DATE=@$SOURCE_DATE_EPOCH \
        git -c user.name=CI -c user.email=ci@example.org commit -q -a -m "$1"
}

serve() { # serve DIR: serves DIR over HTTP on 127.0.0.1, at $served, until the run ends
    mkdir -p "$1"
    python3 -u -m http.server --bind 127.0.0.1 --directory "$1" 0 >"$work/server.log" 2>&1 &
    server=$!
    local tries=100
    until grep -q ' port [0-9]* ' "$work/server.log"; do
        tries=$((tries - 1))
        [ $tries -gt 0 ] && kill -0 "$server" || { cat "$work/server.log" && return 1; }
        sleep 0.1
    done
    served=http://127.0.0.1:$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/server.log")
}
