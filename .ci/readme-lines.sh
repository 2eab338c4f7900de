#!/usr/bin/env bash
# The README's lines for Debian, as the README inside the release gives
# them, which names the release's address and version and keeps none of the
# README's placeholders, and its documents' lines, typed as a user types
# them in a fresh Debian 12 and a fresh Debian 13 (mmdebstrap's apt variant,
# with Debian's mirror in its sources), as root, who leaves out sudo as they
# say: apt update and curl, which neither has; the keyring package, the
# repository and evens, which runs, and their purge; the package alone,
# installed and removed; the archive, downloaded, unpacked to /usr/local and
# removed; and SHA256SUMS's signature, checked with what each system has,
# gpgv on Debian 12 and sqv on Debian 13, which passes, and fails once
# SHA256SUMS has changed, saying as they say; then the install script,
# checked so, which installs evens. The two roots are made and used side by
# side. The release is the newest that WWW/evens serves, at URL.
# Usage: bash .ci/readme-lines.sh WWW URL
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
www=$1 url=$2
# shellcheck disable=SC2034 # readme reads it
version=$(find "$www/evens/releases" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort -V | tail -n 1)
archive=$(release_file archive "$version" "" "$(host_target)")
# shellcheck disable=SC2034 # readme reads it
readme_file=$work/README.md
tar -xzOf "$www/evens/releases/$version/$archive" "${archive%.tar.gz}/README.md" >"$readme_file"
! grep -n -e '<address>' -e '<registry>' -e '<version>' "$readme_file" ||
    fail "the README inside $archive keeps the placeholders above"

# typed SUITE VERIFIER: the README's lines in a fresh root of SUITE, whose
# signatures VERIFIER checks, and which says BAD of a changed file
typed() {
    local suite=$1 verifier=$2 bad=$3 root=$work/$1 work=$work/$1-work
    # What lib.sh's functions keep in $work, each root's of its own.
    mkdir "$work"
    mmdebstrap --variant=apt "$suite" "$root" >"$work/mmdebstrap.log" 2>&1 ||
        { tail -n 20 "$work/mmdebstrap.log" && fail "$suite: mmdebstrap made no root"; }
    # The user's answer to apt's question whether to go on.
    echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90yes"
    # The lines as typed, which bound nothing themselves: a time that
    # stops any of them.
    run() { timeout 600 chroot "$root" sh -c "cd /root && $1"; }
    ! run 'command -v curl' >/dev/null || fail "$suite: a fresh root has curl already"
    run "$(readme '^apt update && apt install curl$')"
    run "$(readme '^curl .*evens-archive-keyring\.deb$') && $(readme '^apt install \./evens-archive-keyring\.deb$') &&
        $(readme '^apt update && apt install evens$')"
    run evens | cmp - tests/listing-lf.txt
    run "$(readme '^apt purge evens ')"
    ! run 'command -v evens' >/dev/null || fail "$suite: evens is there after the README's purge"
    run "curl -fsSLO '$url/$(release_file deb "$version" "" "$(host_target)")'"
    run "$(readme '^apt install \./evens_')"
    run evens | cmp - tests/listing-lf.txt
    run "$(readme '^apt remove evens$')"
    ! run 'command -v evens' >/dev/null || fail "$suite: evens is there after the README's apt remove"
    run "$(readme '^curl -fsSLO .*\.tar\.gz$')"
    run "$(readme '^tar -xzf ')"
    run /usr/local/bin/evens | cmp - tests/listing-lf.txt
    run "$(readme '^rm /usr/local/bin/evens ')"
    [ -z "$(find "$root/usr/local" -type f)" ] || fail "$suite: the README's rm left $(find "$root/usr/local" -type f)"
    # The signature, with what the system has, and with a changed SHA256SUMS.
    ! run "command -v $([ "$verifier" = gpgv ] && echo sqv || echo gpgv)" >/dev/null ||
        fail "$suite has the verifier that the README gives the other system"
    run "$(readme '^curl -fsSLO .*/install\.sh ')"
    run "$(readme "^$verifier .*SHA256SUMS$")"
    cp "$root/root/SHA256SUMS" "$root/root/SHA256SUMS.good"
    echo "0000000000000000000000000000000000000000000000000000000000000000  evens" >>"$root/root/SHA256SUMS"
    fails_saying "$bad" run "$(readme "^$verifier .*SHA256SUMS$")"
    mv "$root/root/SHA256SUMS.good" "$root/root/SHA256SUMS"
    run "$(readme "^$verifier .*sh install\.sh$")"
    run /usr/local/bin/evens | cmp - tests/listing-lf.txt
    echo "$suite: the README's lines, as typed, with $verifier"
}
typed bookworm gpgv "gpgv: BAD signature from" >"$work/bookworm.log" 2>&1 &
twelve=$!
typed trixie sqv "Message has been manipulated" >"$work/trixie.log" 2>&1 &
thirteen=$!
status=0
wait "$twelve" || status=1
wait "$thirteen" || status=$((status + 2))
for suite in bookworm trixie; do echo "== Debian's $suite" && cat "$work/$suite.log"; done
[ $status = 0 ] || fail "the README's lines failed, as the above says"
