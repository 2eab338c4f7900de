#!/usr/bin/env bash
# shellcheck disable=SC2154 # target, of tools/lib/targets.sh, sets target_* by the table's columns
# The release's install.sh as users run it, from the folder where
# .ci/apt-and-dnf.sh published the release and its successors, served on
# 127.0.0.1: the README's line, piped into dash, bash, and BusyBox's sh with
# BusyBox's wget alone; as root into /usr/local/bin and as a user into
# ~/.local/bin, which it says to put on PATH; for each processor, played by
# a uname of its own, the program of that target, run under its emulator;
# an older release by EVENS_VERSION, checked against its SHA256SUMS; each
# checker of SHA-256. Each failure stops it with its one line and its status,
# and leaves nothing: an archive with one byte changed, another system, an
# unknown processor, no downloader, an address that does not answer, a full
# folder, one that cannot be written, and another program named evens,
# which it keeps. Installed twice and uninstalled, a folder is as it was.
# Usage: bash .ci/install-script.sh RELEASE VERSION WWW URL
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
release=$1 version=$2 www=$3 url=$4
record=$release/$(release_file record "$version" "")
read -r -a targets <<<"$(field "$record" Build-Targets)"
script=$(release_file install "$version" url "${targets[@]}")
[ -n "$script" ] || fail "the layout names no install script"
cmp "$release/$script" "$www/evens/releases/$version/$script"
homepage=$(field packaging/package.txt Homepage)
own=$url/releases/$version/$script
target_of_processor() { # target_of_processor PROCESSOR: sets target_* to the release's target of PROCESSOR
    local name
    for name in "${targets[@]}"; do
        target "$name" || return 1
        [ "$target_processor" != "$1" ] || return 0
    done
    fail "the release has no target for $1"
}
archive_for() { # archive_for PROCESSOR: the release's archive for PROCESSOR
    target_of_processor "$1" && release_file archive "$version" "" "$target_name"
}
program_of() { # program_of PROCESSOR: writes the program of the release's archive for PROCESSOR
    sh packaging/formats/tar/program "$release/$(archive_for "$1")"
}

# A uname that plays the system UNAME_S and the processor UNAME_M.
mkdir "$work/played" "$work/tmp"
cat >"$work/played/uname" <<'END'
#!/bin/sh
case $1 in -s) echo "$UNAME_S" ;; -m) echo "$UNAME_M" ;; *) exec /bin/uname "$@" ;; esac
END
chmod 755 "$work/played/uname"
# BusyBox alone, as on a system that has nothing else, such as Alpine.
mkdir "$work/busybox"
for applet in $(busybox --list); do ln -s "$(command -v busybox)" "$work/busybox/$applet"; done

# piped FROM [VAR=VALUE...] SHELL [ARG...]: the script at FROM, fetched as
# the README says and piped into SHELL -s -- ARGs, with the VARs, the played
# uname first on PATH and a temporary folder of its own; its status in
# $status, what it writes in $work/out and $work/err
piped() {
    local from=$1 vars=()
    shift
    while [[ $1 == *=* ]]; do vars+=("$1") && shift; done
    status=0
    curl -fsSL "$from" | timeout 60 env PATH="$work/played:$PATH" TMPDIR="$work/tmp" UNAME_S=Linux UNAME_M=x86_64 \
        "${vars[@]}" "$1" -s -- "${@:2}" >"$work/out" 2>"$work/err" || status=$?
}
# piped_ran STATUS OUT ERR: it exited STATUS, having written the lines OUT and
# ERR exactly (each nothing, if empty), and left nothing in its temporary
# folder
piped_ran() {
    [ "$status" = "$1" ] || { cat "$work/out" "$work/err"; fail "install.sh exited $status, not $1"; }
    diff <([ -z "$2" ] || printf '%s\n' "$2") "$work/out"
    diff <([ -z "$3" ] || printf '%s\n' "$3") "$work/err"
    [ -z "$(ls -A "$work/tmp")" ] || fail "install.sh left $(ls -A "$work/tmp") in its temporary folder"
}
said_lines() { # said_lines LINE...: the lines, as install.sh writes each
    printf 'install.sh: %s\n' "$@"
}
placed_in() { # placed_in BIN: what install.sh says when it has installed $version into BIN
    said_lines "installed evens $version: $1/evens, and its manual page, $(dirname "$1")/share/man/man1/evens.1"
}
path_hint() { # path_hint BIN: what it says of BIN, which is not on PATH
    said_lines "$1 is not on PATH: add this line to your shell's profile (~/.profile, ~/.bashrc or ~/.zshrc), then open a new shell:"
    # shellcheck disable=SC2016 # the line keeps $PATH for the user's shell
    printf '  export PATH="%s:$PATH"\n' "$1"
}

echo "== Each processor, as uname names it, gets its target's program, which runs"
while read -r machine processor; do
    bin=$work/$machine/bin
    piped "$own" UNAME_M="$machine" EVENS_INSTALL_DIR="$bin" sh
    piped_ran 0 "$(placed_in "$bin" && path_hint "$bin")" ""
    program_of "$processor" | cmp - "$bin/evens"
    target_of_processor "$processor"
    # shellcheck disable=SC2086 # the emulator is words
    $target_emulator "$bin/evens" | cmp - tests/listing-lf.txt
    [ "$(stat -c %a "$bin/evens")" = 755 ] && mandoc -T lint -W warning "$work/$machine/share/man/man1/evens.1"
    echo "$machine: $(archive_for "$processor")"
done <<'END'
x86_64 x86_64
aarch64 aarch64
arm64 aarch64
armv6l armv6
armv7l armv6
armv8l armv6
i386 i686
i686 i686
s390x s390x
ppc64le ppc64le
riscv64 riscv64
END

echo "== The README's line, as root, under dash, into /usr/local/bin; then removed"
line=$(grep -x 'curl -fsSL <address>/install.sh | sh' README.md) || fail "the README has no line that pipes install.sh into sh"
[ ! -e /usr/local/bin/evens ] || fail "/usr/local/bin/evens is there before the test"
(cd /usr/local && find . | sort) >"$work/before"
newest=$(find "$www/evens/releases" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort -V | tail -n 1)
status=0
(cd "$work" && PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TMPDIR="$work/tmp" \
    timeout 60 sh -c "${line//<address>/$url}") >"$work/out" 2>"$work/err" || status=$?
piped_ran 0 "$(said_lines "installed evens $newest: /usr/local/bin/evens, and its manual page, /usr/local/share/man/man1/evens.1")" ""
/usr/local/bin/evens | cmp - tests/listing-lf.txt
[ "$(realpath "$(man -w evens)")" = /usr/local/share/man/man1/evens.1 ]
piped "$url/$script" dash --uninstall
piped_ran 0 "$(said_lines "removed evens from /usr/local/bin")" ""
(cd /usr/local && find . | sort) | diff "$work/before" -

echo "== As a user, under bash, into ~/.local/bin, which the line that it gives puts on PATH"
throwaway_user
home=$work/home
chmod 1777 "$work/tmp"
status=0
curl -fsSL "$own" | runuser -u "$user" -- env TMPDIR="$work/tmp" bash >"$work/out" 2>"$work/err" || status=$?
piped_ran 0 "$(placed_in "$home/.local/bin" && path_hint "$home/.local/bin")" ""
runuser -u "$user" -- sh -c "cd && $(sed -n '$s/^  //p' "$work/out") && evens" | cmp - tests/listing-lf.txt
(cd "$home" && find .local | sort) | diff - <(printf '%s\n' .local .local/bin .local/bin/evens .local/share \
    .local/share/evens .local/share/evens/installed .local/share/man .local/share/man/man1 .local/share/man/man1/evens.1 | sort)
curl -fsSL "$own" | runuser -u "$user" -- bash -s -- --uninstall >"$work/out"
[ ! -e "$home/.local" ] || fail "--uninstall left $(cd "$home" && find .local)"

echo "== BusyBox's sh and wget alone; and each checker of SHA-256"
mkdir "$work/shasum" "$work/openssl"
cp -P "$work/busybox"/* "$work/shasum/" && cp -P "$work/busybox"/* "$work/openssl/"
rm "$work/shasum/sha256sum" "$work/openssl/sha256sum"
ln -s "$(command -v shasum)" "$work/shasum/"
ln -s "$(command -v openssl)" "$work/openssl/"
for tools in busybox shasum openssl; do
    bin=$work/$tools-bin/bin
    status=0
    PATH=$work/$tools wget -q -O - "$own" | PATH=$work/$tools TMPDIR="$work/tmp" EVENS_INSTALL_DIR=$bin timeout 60 sh \
        >"$work/out" 2>"$work/err" || status=$?
    piped_ran 0 "$(placed_in "$bin" && path_hint "$bin")" ""
    program_of x86_64 | cmp - "$bin/evens"
    echo "$tools: installed"
done

echo "== An older release, by EVENS_VERSION, with the newest release's script"
bin=$work/older/bin
piped "$url/$script" EVENS_VERSION="$version" EVENS_INSTALL_DIR="$bin" sh
piped_ran 0 "$(placed_in "$bin" && path_hint "$bin")" ""
program_of x86_64 | cmp - "$bin/evens"

echo "== Each failure: its one line and status, and nothing left"
chosen=$work/chosen/bin
served=$www/evens/$(archive_for x86_64)
cp "$served" "$work/archive" && cp "$served" "$work/changed"
flip "$work/changed" 1000
differ "$served" "$work/changed"
cp "$work/changed" "$served"
piped "$own" EVENS_INSTALL_DIR="$chosen" sh
cp "$work/archive" "$served"
piped_ran 1 "" "$(said_lines "$(archive_for x86_64) is not the file that was published: its SHA-256 is $(sha256sum <"$work/changed" |
    cut -d' ' -f1), not $(sha256sum <"$served" | cut -d' ' -f1); nothing was installed")"
[ ! -e "$work/chosen" ] || fail "a changed archive: install.sh left $(find "$work/chosen")"
all=$(for name in "${targets[@]}"; do target "$name"; [ "$target_system" != Linux ] || printf '%s, ' "$target_processor"; done)
no_downloader=$work/no-downloader
cp -P -r "$work/busybox" "$no_downloader" && rm "$no_downloader/wget"
while IFS='|' read -r case want message variables; do
    read -r -a variables <<<"$variables"
    piped "$own" EVENS_INSTALL_DIR="$chosen" "${variables[@]}" sh
    piped_ran "$want" "" "$(said_lines "$message")"
    [ ! -e "$work/chosen" ] || fail "$case: install.sh left $(find "$work/chosen")"
    echo "$case: refused"
done <<END
Windows|2|this is Windows (MINGW64_NT-10.0-19045): install evens with winget, Scoop or the installer, as $homepage says|UNAME_S=MINGW64_NT-10.0-19045
another system|2|evens has programs for Linux and Windows, not for Darwin: build it from source, as $homepage says|UNAME_S=Darwin UNAME_M=arm64
unknown processor|2|evens has no program for this processor, mips64, but for ${all%, }: build it from source, as $homepage says|UNAME_M=mips64
no version|2|EVENS_VERSION=1;id is no version of evens|EVENS_VERSION=1;id
no downloader|1|neither curl nor wget is installed: install one of them|PATH=$no_downloader
END
# An address that does not answer: the same script, where nothing listens on 127.0.0.1.
curl -fsSL "$own" >"$work/install.sh"
status=0
unshare --net env TMPDIR="$work/tmp" EVENS_INSTALL_DIR="$chosen" timeout 60 dash "$work/install.sh" >"$work/out" 2>"$work/err" ||
    status=$?
if [ "$status" != 1 ] || [ -s "$work/out" ] || [ -n "$(ls -A "$work/tmp")" ]; then
    fail "an address that does not answer: status $status, $(cat "$work/out")"
fi
grep -xE "install.sh: downloading $url/$(archive_for x86_64) failed \(curl: \(7\) [^()]*\): nothing was installed" "$work/err" ||
    fail "an address that does not answer: $(cat "$work/err")"
[ ! -e "$work/chosen" ] || fail "an address that does not answer: install.sh left $(find "$work/chosen")"
# A full folder, and one that cannot be written.
mkdir "$work/full"
mount -t tmpfs -o size=16k tmpfs "$work/full"
piped "$own" EVENS_INSTALL_DIR="$work/full/bin" sh
full=$(find "$work/full" -mindepth 1)
umount "$work/full"
piped_ran 1 "" "$(said_lines "writing $work/full/bin/evens failed, for want of room perhaps: nothing was installed")"
[ -z "$full" ] || fail "a full folder: install.sh left $full"
mkdir -m 755 "$work/locked"
status=0
curl -fsSL "$own" | runuser -u "$user" -- env TMPDIR="$work/tmp" EVENS_INSTALL_DIR="$work/locked/bin" sh >"$work/out" 2>"$work/err" ||
    status=$?
piped_ran 1 "" "$(said_lines "$work/locked/bin cannot be made: nothing was installed")"
[ -z "$(ls -A "$work/locked")" ] || fail "a folder that cannot be written: install.sh left $(ls -A "$work/locked")"
# Another program named evens, which it keeps.
mkdir -p "$chosen"
printf '#!/bin/sh\necho mine\n' >"$chosen/evens"
cp "$chosen/evens" "$work/mine"
piped "$own" EVENS_INSTALL_DIR="$chosen" sh
piped_ran 1 "" "$(said_lines "$chosen/evens is there already, and is not an evens that this script installed: it is left as it is; remove it, or set EVENS_INSTALL_DIR to another folder")"
cmp "$work/mine" "$chosen/evens"
[ "$(cd "$work/chosen" && find . | sort | tr '\n' ' ')" = ". ./bin ./bin/evens " ]
rm -r "$work/chosen"

echo "== Installed twice beside the user's files, and uninstalled: the folder is as it was"
mkdir -p "$work/twice/bin" "$work/twice/share/man/man1"
echo mine >"$work/twice/bin/other"
echo mine >"$work/twice/share/man/man1/other.1"
(cd "$work/twice" && find . -printf '%p %m %s\n' | sort) >"$work/before"
for _ in 1 2; do
    piped "$own" EVENS_INSTALL_DIR="$work/twice/bin" sh
    piped_ran 0 "$(placed_in "$work/twice/bin" && path_hint "$work/twice/bin")" ""
done
piped "$own" EVENS_INSTALL_DIR="$work/twice/bin" sh --uninstall
piped_ran 0 "$(said_lines "removed evens from $work/twice/bin")" ""
(cd "$work/twice" && find . -printf '%p %m %s\n' | sort) | diff "$work/before" -
piped "$own" EVENS_INSTALL_DIR="$work/twice/bin" sh --uninstall
piped_ran 1 "" "$(said_lines "$work/twice/share/evens/installed is not there: this script installed no evens into $work/twice/bin")"

echo "== A homepage as an attacker would write it goes into the script as data"
hostile=$work/hostile
homepage="https://example.org/'\$(touch $hostile/canary)'\`touch $hostile/canary\`\"'"
hostile_make install Homepage "$homepage" "$release/$(archive_for x86_64)" "$version" x "$url"
status=0
env PATH="$work/played:$PATH" TMPDIR="$work/tmp" UNAME_S=Linux UNAME_M=mips64 sh "$hostile/out/$script" \
    >"$work/out" 2>"$work/err" || status=$?
piped_ran 2 "" "$(said_lines "evens has no program for this processor, mips64, but for x86_64: build it from source, as $homepage says")"
[ ! -e "$hostile/canary" ] || fail "install.sh ran a command of the homepage's"
