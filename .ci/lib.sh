# shellcheck shell=bash
# What CI's parts share, sourced by each from the source root: everything
# that a part makes goes under its own $work, which goes when the part ends,
# pass or fail, with every Wine server, GnuPG agent and HTTP server that it
# started, and every user that it made. Defines functions only, and the
# part's $work.
# shellcheck source=tools/lib/targets.sh
. tools/lib/targets.sh
# shellcheck source=tools/lib/fields.sh
. tools/lib/fields.sh
# shellcheck source=tools/lib/layout.sh
. tools/lib/layout.sh
work=$(mktemp -d)
wines=()
gnupgs=()
servers=()
users=()
finish() {
    local dir name
    for dir in "${wines[@]}"; do
        sh cmake/wine.sh "$dir" --stop wineserver || :
    done
    for dir in "${gnupgs[@]}" "$work"/*/var/cache/dnf/*/pubring; do
        [ ! -d "$dir" ] || gpgconf --homedir "$dir" --kill gpg-agent || :
    done
    [ ${#servers[@]} = 0 ] || kill "${servers[@]}" || :
    for name in "${users[@]}"; do
        userdel "$name" || :
    done
    rm -rf "$work"
}
trap finish EXIT

fail() { # fail MESSAGE: stops the part, saying why
    echo "$*" >&2
    exit 1
}

# configure ARGS...: configures a build, failing on any warning
configure() {
    cmake --fresh --warn-uninitialized -Werror=dev "$@" 2>&1 | tee "$work/configure.log"
    if grep -q 'Warning' "$work/configure.log"; then
        fail "configuring warned"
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

fails_saying() { # fails_saying [-E] MESSAGE COMMAND...: COMMAND fails, writing $work/said, which holds MESSAGE (-E: a pattern); else the part stops, showing it
    local how=-F
    [ "$1" != -E ] || { how=-E && shift; }
    if "${@:2}" >"$work/said" 2>&1; then
        cat "$work/said" && fail "${*:2} passed, and should have failed, saying: $1"
    fi
    grep "$how" -- "$1" "$work/said" || { cat "$work/said" && fail "${*:2} failed, but did not say: $1"; }
}

lacks() { # lacks PATTERN COMMAND...: fails if a line that COMMAND writes matches
    "${@:2}" >"$work/output" || return 1
    ! grep -a -E "$1" "$work/output"
}

flip() { # flip FILE [OFFSET]: changes one bit of the byte at OFFSET of FILE, or of its middle one
    python3 -c 'import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
data[int(sys.argv[2]) if len(sys.argv) > 2 else len(data) // 2] ^= 1
open(path, "wb").write(data)' "$@"
}

differ() { # differ FILE FILE: fails unless the two files differ
    if cmp -s "$1" "$2"; then fail "$1 and $2 are the same"; fi
}

# wine_at DIR: sets wine to the start of a command that runs under a Wine of
# its own, which keeps its prefix in DIR, the way that
# the Windows toolchain runs its tests, cmake/wine.sh; its server is started
# with "${wine[@]}" --start wine wineserver, and stopped when the part ends.
wine_at() {
    # shellcheck disable=SC2034 # the part runs it
    wine=(sh "$PWD/cmake/wine.sh" "$1")
    wines+=("$1")
}

# installed NAME: what the Wine of $wine has in "Installed apps" under
# DisplayName NAME: a line each, "VERSION PUBLISHER ADDRESS FOLDER"
installed() {
    sh packaging/formats/msi/installed.sh "$1" "${wine[@]}"
}

# host_target: the Linux target of this machine's processor, as uname -m
# names it; windows_target: the Windows one
host_target() {
    local name
    for name in $(targets); do
        target "$name"
        # shellcheck disable=SC2154 # target, of tools/lib/targets.sh, sets target_* by the table's columns
        if [ "$target_system" = Linux ] && [[ ,$target_uname, == *",$(uname -m),"* ]]; then
            echo "$name" && return 0
        fi
    done
    fail "no target of cmake/targets.txt is for this machine, $(uname -m)"
}
windows_target() {
    local name
    for name in $(targets); do
        target "$name"
        [ "$target_system" != Windows ] || { echo "$name" && return 0; }
    done
    fail "cmake/targets.txt has no Windows target"
}

# release_file ROLE VERSION HAS [TARGET]: the path of ROLE's file in a
# release of VERSION that has HAS (tools/lib/layout.sh), for TARGET
release_file() {
    local files
    files=$(layout_files "$2" "$3" "${@:4}") && layout_path "$1" "$files"
}

# expected VERSION HAS TARGET...: every file that a release of VERSION that
# has HAS, of the TARGETs, holds as the layout says, with SHA for the
# checksums that name some; actual DIR: every file that DIR holds, so named
expected() {
    local files
    files=$(layout_files "$@")
    {
        layout_get "$files" name
        layout_get "$files" name list=sums | sed 's/$/.sha256/'
        layout_get "$(layout_signatures "$@")" file where=beside
    } | sed 's/\*/SHA/' | sort
}
actual() {
    (cd "$1" && find . -type f | sed -E 's@^\./@@; s@/[0-9a-f]{64}(-|$)@/SHA\1@' | sort)
}

# next_version VERSION: the version after VERSION, its last number one more
next_version() {
    echo "$1" | awk -F. '{ $NF = $NF + 1; print }' OFS=.
}

# fingerprint NAME [OPTION...]: makes a throwaway signing key in GNUPGHOME,
# with gpg's OPTIONs, and writes its fingerprint: an RSA one that expires in
# a year, unless $algorithm and $expiry say otherwise
fingerprint() {
    gpg --batch --passphrase '' "${@:2}" --quick-gen-key "$1 <$1@example.org>" "${algorithm:-rsa3072}" sign \
        "${expiry:-1y}" 2>/dev/null
    gpg --with-colons --list-keys "$1@example.org" 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'
}

# cosign_root DIR: makes in DIR a Debian 13 root with cosign, which Debian 12
# lacks; cosign_in DIR ARG... runs cosign in it, in its folder /keys, with
# the host's network and COSIGN_PASSWORD
cosign_root() {
    mmdebstrap --variant=apt --include=cosign trixie "$1" >"$1.log" 2>&1 || { tail -n 20 "$1.log"; return 1; }
    mkdir "$1/keys"
}
cosign_in() {
    chroot "$1" env -C /keys cosign "${@:2}"
}

commit() { # commit MESSAGE: commits every change, dated SOURCE_DATE_EPOCH
    GIT_AUTHOR_DATE=@$SOURCE_DATE_EPOCH GIT_COMMITTER_DATE=@$SOURCE_DATE_EPOCH \
        git -c user.name=CI -c user.email=ci@example.org commit -q -a -m "$1"
}

# new_version VERSION: commits VERSION as project()'s, with its changelog
# entry by packaging/package.txt's maintainer, dated SOURCE_DATE_EPOCH
new_version() {
    sed -i "s/^project(evens VERSION [0-9.]*\$/project(evens VERSION $1/" CMakeLists.txt
    {
        printf 'evens (%s) stable; urgency=medium\n\n  * Release %s.\n\n' "$1" "$1"
        printf ' -- %s  %s\n\n' "$(field packaging/package.txt Maintainer)" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")"
        cat packaging/changelog
    } >"$work/changelog"
    cp "$work/changelog" packaging/changelog
    commit "Version $1"
}

# throwaway_user: makes a user of its own, named as $user, whose home is
# $work/home, and who goes when the part ends; $work is open to it
throwaway_user() {
    user=evens-$$
    useradd --system --home-dir "$work/home" --create-home --shell /bin/sh "$user"
    users+=("$user")
    chmod 711 "$work"
}

# hostile_make FORMAT FIELD VALUE ARCHIVE VERSION COMMIT URL: FORMAT's
# make, from ARCHIVE, into $work/hostile/out, in a copy of the tools whose
# packaging/package.txt sets FIELD to VALUE, as an attacker would write it
hostile_make() {
    local hostile=$work/hostile
    mkdir -p "$hostile/out"
    cp -r tools cmake packaging "$hostile/"
    field=$2 value=$3 awk 'index($0, ENVIRON["field"] ":") == 1 { $0 = ENVIRON["field"] ": " ENVIRON["value"] } { print }' \
        packaging/package.txt >"$hostile/packaging/package.txt"
    cp "$4" "$hostile/out/"
    # shellcheck disable=SC2016 # the expressions are the inner shell's
    env -C "$hostile" sh -c '. tools/lib/targets.sh && . tools/lib/fields.sh && . tools/lib/layout.sh &&
        layout_files "$2" url "$1" >files && sh "packaging/formats/$3/make" out files "$2" "$4" 0 "$5"' \
        sh "$(host_target)" "$5" "$1" "$6" "$7"
}

# as_user DIR COMMAND...: runs COMMAND as throwaway_user's user, in DIR,
# with its home and PATH alone, as a user's own shell has them: none of
# CI's settings (its git, GnuPG home, cache folder, publisher) cross
as_user() {
    runuser -u "$user" -- env -i -C "$1" HOME="$work/home" USER="$user" LOGNAME="$user" PATH="$PATH" "${@:2}"
}

# readme PATTERN: the lines and code spans that match PATTERN, an extended
# regular expression, of the README ($readme_file, or README.md) and of the
# documents under doc/: a line with those that its backslash continues, the
# part's $url for <address>, $registry for <registry> and $version for
# <version>, and without sudo, which root needs not; fails if there is none
readme() {
    # shellcheck disable=SC2154 # the part sets url
    url=${url-} registry=${registry-} version=${version-} pattern=$1 awk '
        /\\$/ { continued = continued substr($0, 1, length($0) - 1); next }
        {
            $0 = continued $0
            continued = ""
            line = ""
            while (match($0, /<(address|registry|version)>/)) {
                name = substr($0, RSTART + 1, RLENGTH - 2)
                line = line substr($0, 1, RSTART - 1) ENVIRON[name == "address" ? "url" : name]
                $0 = substr($0, RSTART + RLENGTH)
            }
            $0 = line $0
            gsub(/sudo /, "")
            if ($0 ~ ENVIRON["pattern"]) print
            while (match($0, /`[^`]+`/)) {
                span = substr($0, RSTART + 1, RLENGTH - 2)
                if (span ~ ENVIRON["pattern"]) print span
                $0 = substr($0, RSTART + RLENGTH)
            }
        }' "${readme_file:-README.md}" doc/*.md | grep . || fail "the README and its documents have no line like $1"
}

serve() { # serve DIR: serves DIR over HTTP on 127.0.0.1, at $served, until the part ends
    mkdir -p "$1"
    python3 -u -m http.server --bind 127.0.0.1 --directory "$1" 0 >"$work/server.log" 2>&1 &
    servers+=($!)
    local tries=100
    until grep -q ' port [0-9]* ' "$work/server.log"; do
        tries=$((tries - 1))
        if [ $tries = 0 ] || ! kill -0 "${servers[-1]}"; then cat "$work/server.log" && return 1; fi
        sleep 0.1
    done
    # shellcheck disable=SC2034 # the part reads it
    served=http://127.0.0.1:$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/server.log")
}

# hostile_serve DIR: serves DIR on 127.0.0.1, at $hostile, as
# .ci/hostile-server.py does (endless, slow, redirected), until the part ends
hostile_serve() {
    python3 -u .ci/hostile-server.py "$1" >"$work/hostile-server.log" 2>&1 &
    servers+=($!)
    local tries=100
    until grep -q '^port ' "$work/hostile-server.log"; do
        tries=$((tries - 1))
        if [ $tries = 0 ] || ! kill -0 "${servers[-1]}"; then cat "$work/hostile-server.log" && return 1; fi
        sleep 0.1
    done
    # shellcheck disable=SC2034 # the part reads it
    hostile=http://127.0.0.1:$(sed -n 's/^port //p' "$work/hostile-server.log")
}

# git_serve REPOSITORY: serves REPOSITORY with git's daemon on 127.0.0.1, at
# $git_served, until the part ends; every commit in it may be fetched by name
git_serve() {
    local port tries=100
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    git daemon --reuseaddr --export-all --base-path="$(dirname "$1")" --listen=127.0.0.1 --port="$port" \
        --log-destination=stderr "$1" 2>"$work/git-daemon.log" &
    servers+=($!)
    # shellcheck disable=SC2034 # the part reads it
    git_served=git://127.0.0.1:$port/${1##*/}
    until git ls-remote "$git_served" >/dev/null 2>&1; do
        tries=$((tries - 1))
        if [ $tries = 0 ] || ! kill -0 "${servers[-1]}"; then cat "$work/git-daemon.log" && return 1; fi
        sleep 0.1
    done
}

# authority DIR: makes in DIR a throwaway certificate authority, ca.pem, and
# certificates that it signs: for code signing, chain.pem (the signer's
# and the authority's), whose key it puts in a softhsm2 token "evens",
# which SOFTHSM2_CONF then names, as the object "signing" with the PIN
# 1234; and for time stamps, tsa.pem and tsa.key
authority() {
    local dir=$1
    mkdir -p "$dir/tokens"
    printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$dir/tokens" >"$dir/softhsm2.conf"
    export SOFTHSM2_CONF=$dir/softhsm2.conf
    softhsm2-util --init-token --free --label evens --so-pin 0000 --pin 1234 >/dev/null
    openssl req -x509 -newkey rsa:3072 -nodes -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 30 \
        -subj "/CN=evens CI authority" -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
    local name usage
    for name in signing tsa; do
        usage=codeSigning
        [ $name = signing ] || usage=critical,timeStamping
        openssl req -newkey rsa:3072 -nodes -keyout "$dir/$name.key" -out "$dir/$name.csr" \
            -subj "/CN=evens CI $name" 2>/dev/null
        printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature "extendedKeyUsage=$usage" >"$dir/$name.ext"
        openssl x509 -req -in "$dir/$name.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
            -days 30 -extfile "$dir/$name.ext" -out "$dir/$name.pem" 2>/dev/null
    done
    cat "$dir/signing.pem" "$dir/ca.pem" >"$dir/chain.pem"
    softhsm2-util --import "$dir/signing.key" --token evens --label signing --id 01 --pin 1234 >/dev/null
    rm "$dir/signing.key"
}
