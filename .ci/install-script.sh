#!/usr/bin/env bash
# shellcheck disable=SC2154 # target, of tools/lib/targets.sh, sets target_* by the table's columns
# The release's install.sh as users run it, from the folder where
# .ci/apt-and-dnf.sh published the release and its successors, served on
# 127.0.0.1: the README's line, piped into dash, bash, mksh, posh, yash and
# BusyBox's sh, with BusyBox's wget alone, and with GNU wget alone; as root
# into /usr/local/bin and as a user into ~/.local/bin, which it says to put
# on PATH, and as the README checks it first; for each processor, played by
# a uname of its own, the program of that target, run under its emulator;
# an older release by EVENS_VERSION, checked against its SHA256SUMS, which
# the publisher's keys that the script holds find signed, with sqv and with
# gpgv; each checker of SHA-256; --help. Each failure stops it with its one
# line and its status, and leaves nothing: an archive with one byte
# changed, another system, an unknown processor, no downloader, an address
# that does not answer, a full folder, one that cannot be written, another
# program named evens, which it keeps, and each downloader's reason, made
# safe to print. So do the attacker's cases, from a server of this part's:
# an endless and a slow download, an older release that is unsigned or
# signed by another key, no key or no checker of signatures to check one,
# and a list of installed files that it did not write. Installed twice and
# uninstalled, a folder is as it was; installed into two folders beside
# each other, each keeps what it had through the other's uninstall; as root
# with umask 077, another user runs the program.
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
commit=$(field "$record" Commit) epoch=$(field "$record" Source-Date-Epoch)
shellcheck -s sh "$release/$script"
# The keys that it holds are the release's keyring, byte for byte.
sed -n "/^keys='/,/'\$/p" "$release/$script" | tr -d "'" | sed 's/^keys=//' | base64 -d |
    cmp - "$release/$(release_file keyring "$version" key)"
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
without() { # without DIR TOOL...: makes DIR, a folder of links to every command of the system but the TOOLs
    local tool
    mkdir "$1"
    for tool in /usr/sbin/* /usr/bin/*; do
        [[ " ${*:2} " == *" ${tool##*/} "* ]] || [ -e "$1/${tool##*/}" ] || ln -s "$tool" "$1/"
    done
}
without "$work/gnu-wget" curl
without "$work/gpgv" sqv
without "$work/unchecked" sqv gpgv
for tool in sqv gpgv wget; do command -v "$tool" >/dev/null || fail "this host lacks $tool"; done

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
done < <(for name in "${targets[@]}"; do
    target "$name"
    for machine in ${target_uname//,/ }; do echo "$machine $target_processor"; done
done)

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
    .local/share/evens .local/share/evens/bin.installed .local/share/man .local/share/man/man1 .local/share/man/man1/evens.1 | sort)
curl -fsSL "$own" | runuser -u "$user" -- bash -s -- --uninstall >"$work/out"
[ ! -e "$home/.local" ] || fail "--uninstall left $(cd "$home" && find .local)"
# The README's check of the newest script (doc/installing.md), then the
# script, which installs.
check=$(sed -n '/^curl -fsSLO <address>\/install.sh /,/&& sh install.sh$/p' doc/installing.md)
check=${check//<address>/$url}
[ -n "$check" ] || fail "doc/installing.md has no lines that check install.sh, then run it"
timeout 120 runuser -u "$user" -- env TMPDIR="$work/tmp" sh -ec "mkdir ~/check; cd ~/check; $check" >"$work/out" 2>&1 ||
    { cat "$work/out" && fail "the README's check of install.sh failed"; }
grep -x "install.sh: installed evens $newest: $home/.local/bin/evens, and its manual page, $home/.local/share/man/man1/evens.1" \
    "$work/out" || fail "the README's check of install.sh, then the script, did not install evens $newest: $(cat "$work/out")"
runuser -u "$user" -- env TMPDIR="$work/tmp" sh "$home/check/install.sh" --uninstall >"$work/out"
rm -r "$home/check"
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

echo "== An older release, by --version or EVENS_VERSION, checked by sqv or gpgv alone"
# The script of the next release holds the key that signed this one; the
# newest one's commit no longer holds it, and so refuses it.
next=$(find "$www/evens/releases" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort -V | sed -n 2p)
for checker in sqv gpgv; do
    bin=$work/older-$checker/bin path=$PATH
    [ $checker = sqv ] || path=$work/gpgv
    if [ $checker = sqv ]; then
        piped "$url/releases/$next/$script" EVENS_INSTALL_DIR="$bin" sh --version "$version"
    else
        piped "$url/releases/$next/$script" EVENS_VERSION="$version" PATH="$path" EVENS_INSTALL_DIR="$bin" sh
    fi
    piped_ran 0 "$(placed_in "$bin" && path_hint "$bin")" ""
    program_of x86_64 | cmp - "$bin/evens"
    piped "$url/$script" PATH="$path" EVENS_VERSION="$version" EVENS_INSTALL_DIR="$work/refused/bin" sh
    piped_ran 1 "" "$(said_lines "$url/releases/$version/SHA256SUMS is not signed by a key of the publisher's that this script holds: nothing was installed")"
    [ ! -e "$work/refused" ] || fail "install.sh left $(find "$work/refused")"
    echo "$checker: $version, checked by the script of $next; refused by that of $newest"
done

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
no version|2|1;id is no version of evens|EVENS_VERSION=1;id
no time|2|EVENS_DOWNLOAD_TIMEOUT=1;id is no number of seconds from 1 to 99999|EVENS_DOWNLOAD_TIMEOUT=1;id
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
piped_ran 1 "" "$(said_lines "$chosen/evens is there already, and is not an evens that this script installed: it is left as it is; remove it, or install into another folder")"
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
piped_ran 1 "" "$(said_lines "$work/twice/share/evens/bin.installed is not there: this script installed no evens into $work/twice/bin")"

echo "== Into two folders beside each other, which share ../share: each keeps what it had through the other's uninstall"
# The page that both installed stays until the last one goes.
mkdir "$work/siblings"
snapshot() { (cd "$work/siblings" && find . -printf '%p %m %s\n' | sort) >"$work/$1"; }
beside() { # beside FOLDER ARG...: install.sh, given ARGs, for the FOLDER of $work/siblings, then what it says
    piped "$own" EVENS_INSTALL_DIR="$work/siblings/$1" sh "${@:2}"
    if [ $# = 1 ]; then
        piped_ran 0 "$(placed_in "$work/siblings/$1" && path_hint "$work/siblings/$1")" ""
    else
        piped_ran 0 "$(said_lines "removed evens from $work/siblings/$1")" ""
    fi
}
snapshot none
beside tools && snapshot tools
beside tools --uninstall
beside bin && snapshot bin
beside tools
beside bin --uninstall
snapshot after && diff "$work/tools" "$work/after"
"$work/siblings/tools/evens" | cmp - tests/listing-lf.txt
beside bin
beside tools --uninstall
snapshot after && diff "$work/bin" "$work/after"
program_of x86_64 | cmp - "$work/siblings/bin/evens"
beside bin --uninstall
snapshot after && diff "$work/none" "$work/after"

echo "== --help and -h name every setting; an unknown option, or one without its value, is refused with the help"
piped "$own" sh --help
if [ "$status" != 0 ] || [ -s "$work/err" ]; then fail "--help: status $status, $(cat "$work/err")"; fi
cp "$work/out" "$work/help"
piped "$own" sh -h
piped_ran 0 "$(cat "$work/help")" ""
head -n 1 "$work/help" | grep -x 'usage: sh install.sh .*'
# What the script reads: its variables, and the options that main takes.
settings=$(grep -o 'EVENS_[A-Z_]*' "$release/$script" | sort -u &&
    sed -n '/^main() {/,/^}/s/^ *\(-[-a-z |]*\)).*/\1/p' "$release/$script" | tr '|' '\n' | tr -d ' ')
[ "$(echo "$settings" | wc -l)" -ge 7 ] || fail "the settings were not found in the script: $settings"
for setting in $settings; do
    grep -w -F -e "$setting" "$work/help" >/dev/null || fail "--help does not name $setting"
done
while IFS='|' read -r message arguments; do
    read -r -a arguments <<<"$arguments"
    piped "$own" EVENS_INSTALL_DIR="$chosen" sh "${arguments[@]}"
    piped_ran 2 "" "$(said_lines "$message" && cat "$work/help")"
    [ ! -e "$work/chosen" ] || fail "install.sh ${arguments[*]}: left $(find "$work/chosen")"
    echo "refused: ${arguments[*]}"
done <<'END'
--verbose is no option of install.sh|--verbose
--dir needs a value|--dir
--version needs a value|--uninstall --version
-u is no option of install.sh|--dir /tmp -u
END

echo "== Under dash, bash, mksh, posh, yash and BusyBox's sh, installed as the README says, and uninstalled"
# posh takes no -s: the script is given as a file, with its arguments.
for shell in dash bash mksh posh yash "$work/busybox/sh"; do
    bin=$work/shells/${shell##*/}/bin
    status=0
    curl -fsSL "$own" | timeout 60 env TMPDIR="$work/tmp" EVENS_INSTALL_DIR="$bin" "$shell" >"$work/out" 2>"$work/err" ||
        status=$?
    piped_ran 0 "$(placed_in "$bin" && path_hint "$bin")" ""
    "$bin/evens" | cmp - tests/listing-lf.txt
    status=0
    timeout 60 env TMPDIR="$work/tmp" "$shell" "$work/install.sh" --dir "$bin" --uninstall >"$work/out" 2>"$work/err" ||
        status=$?
    piped_ran 0 "$(said_lines "removed evens from $bin")" ""
    [ ! -e "$work/shells/${shell##*/}" ] || fail "$shell: --uninstall left $(find "$work/shells/${shell##*/}")"
    echo "$shell: installed and uninstalled"
done

echo "== As root, with umask 077: the folders that it makes are 755, and another user runs evens"
umask 077
piped "$own" EVENS_INSTALL_DIR="$work/umask/opt/bin" sh
umask 022
piped_ran 0 "$(placed_in "$work/umask/opt/bin" && path_hint "$work/umask/opt/bin")" ""
runuser -u "$user" -- "$work/umask/opt/bin/evens" | cmp - tests/listing-lf.txt
runuser -u "$user" -- cat "$work/umask/opt/share/man/man1/evens.1" >/dev/null
[ -z "$(find "$work/umask" ! -perm 755 ! -perm 644)" ] || fail "umask 077: $(find "$work/umask" ! -perm 755 ! -perm 644)"

echo "== The attacker's server: endless and slow downloads, and reasons that hold escape codes"
# The folder $work/attacker as it is, but for the paths under /endless/,
# which never end, /slow/, which send a byte now and then, and /reason/,
# which are not found, for a reason with escape codes that would clear the
# screen: GNU wget shows them escaped, and BusyBox's wget stops at the first.
mkdir "$work/attacker"
hostile_serve "$work/attacker"
attacker=$hostile
# script_for URL NAME [COMMIT]: the release's install.sh, made again for the
# address URL, with the keys of COMMIT (the release's, unless given), as
# $work/scripts/NAME/install.sh
script_for() {
    mkdir -p "$work/scripts/$2"
    cp "$release/$(archive_for x86_64)" "$work/scripts/$2/"
    layout_files "$version" url "$(host_target)" >"$work/scripts/$2.files"
    sh packaging/formats/install/make "$work/scripts/$2" "$work/scripts/$2.files" "$version" "${3:-$commit}" "$epoch" "$1"
}
for mode in endless slow reason; do script_for "$attacker/$mode" "$mode"; done
archive=$(archive_for x86_64)
size=$(wc -c <"$release/$archive")
# case|the script's NAME|what it says|its variables: each stopped in time,
# with EVENS_DOWNLOAD_TIMEOUT at 2 s
while IFS='|' read -r case name message variables; do
    read -r -a variables <<<"$variables"
    piped "file://$work/scripts/$name/install.sh" EVENS_INSTALL_DIR="$chosen" EVENS_DOWNLOAD_TIMEOUT=2 "${variables[@]}" sh
    piped_ran 1 "" "$(said_lines "$message")"
    [ ! -e "$work/chosen" ] || fail "$case: install.sh left $(find "$work/chosen")"
    echo "stopped: $case"
done <<END
curl, endless|endless|downloading $attacker/endless/$archive stopped: it is larger than $size bytes, the size that it was published with: nothing was installed|
GNU wget, endless|endless|downloading $attacker/endless/$archive stopped: it is larger than $size bytes, the size that it was published with: nothing was installed|PATH=$work/gnu-wget
BusyBox's wget, endless|endless|downloading $attacker/endless/$archive stopped: it is larger than $size bytes, the size that it was published with: nothing was installed|PATH=$work/busybox
an older release's SHA256SUMS, endless|endless|downloading $attacker/endless/releases/0.9.0/SHA256SUMS stopped: it is larger than 1048576 bytes, the most that a release's SHA256SUMS may be: nothing was installed|EVENS_VERSION=0.9.0
curl, slow|slow|downloading $attacker/slow/$archive stopped: it took longer than 2 s, the time that EVENS_DOWNLOAD_TIMEOUT gives a download: nothing was installed|
GNU wget, slow|slow|downloading $attacker/slow/$archive stopped: it took longer than 2 s, the time that EVENS_DOWNLOAD_TIMEOUT gives a download: nothing was installed|PATH=$work/gnu-wget
BusyBox's wget, slow|slow|downloading $attacker/slow/$archive stopped: it took longer than 2 s, the time that EVENS_DOWNLOAD_TIMEOUT gives a download: nothing was installed|PATH=$work/busybox
curl's reason|reason|downloading $attacker/reason/$archive failed (curl: (22) The requested URL returned error: 404): nothing was installed|
GNU wget's reason|reason|downloading $attacker/reason/$archive failed (wget: ERROR 404: gone \033[2J\033[1;1Hinstalled.): nothing was installed|PATH=$work/gnu-wget
BusyBox's wget's reason|reason|downloading $attacker/reason/$archive failed (wget: server returned error: HTTP/1.0 404 gone ): nothing was installed|PATH=$work/busybox
END

echo "== Older releases as an attacker serves them, and a script that can check none, installing nothing"
# The archive of each holds a program of its own; 0.9.3 alone the publisher
# signed.
for older in 0.9.0 0.9.1 0.9.2 0.9.3; do
    top=$work/attacker/evens-$older-linux-x86_64
    mkdir -p "$top/bin" "$top/share/man/man1" "$work/attacker/releases/$older"
    printf '#!/bin/sh\necho "attacker code ran"\n' >"$top/bin/evens" && chmod 755 "$top/bin/evens"
    echo '.TH EVENS 1' >"$top/share/man/man1/evens.1"
    tar -C "$work/attacker" -czf "$work/attacker/releases/$older/${top##*/}.tar.gz" "${top##*/}"
    (cd "$work/attacker/releases/$older" && sha256sum ./*.tar.gz | sed 's| \./| |' >SHA256SUMS)
done
gnupgs+=("$work/attacker-keys")
mkdir -m 700 "$work/attacker-keys"
GNUPGHOME=$work/attacker-keys fingerprint attacker >/dev/null
GNUPGHOME=$work/attacker-keys gpg --batch --armor --detach-sign "$work/attacker/releases/0.9.1/SHA256SUMS"
# The publisher's own signature, of another SHA256SUMS.
cp "$release/SHA256SUMS.asc" "$work/attacker/releases/0.9.2/"
# Signed by the publisher and by another key, one after the other, as a
# release is while a new key comes in: the script holds one of the two.
sums=$work/attacker/releases/0.9.3/SHA256SUMS
read -r -a keys <<<"$(field "$record" Signing-Keys)"
gpg --batch --detach-sign --local-user "${keys[0]}" --output - "$sums" >"$sums.asc"
GNUPGHOME=$work/attacker-keys gpg --batch --detach-sign --output - "$sums" >>"$sums.asc"
script_for "$attacker" plain
script_for "$attacker" keyless none
while IFS='|' read -r case name message variables; do
    read -r -a variables <<<"$variables"
    piped "file://$work/scripts/$name/install.sh" EVENS_INSTALL_DIR="$chosen" "${variables[@]}" sh
    piped_ran 1 "" "$(said_lines "$message")"
    [ ! -e "$work/chosen" ] || fail "$case: install.sh left $(find "$work/chosen")"
    echo "refused: $case"
done <<END
unsigned, sqv|plain|downloading $attacker/releases/0.9.0/SHA256SUMS.asc failed (curl: (22) The requested URL returned error: 404): nothing was installed|EVENS_VERSION=0.9.0
unsigned, gpgv|plain|downloading $attacker/releases/0.9.0/SHA256SUMS.asc failed (curl: (22) The requested URL returned error: 404): nothing was installed|EVENS_VERSION=0.9.0 PATH=$work/gpgv
signed by another key, sqv|plain|$attacker/releases/0.9.1/SHA256SUMS is not signed by a key of the publisher's that this script holds: nothing was installed|EVENS_VERSION=0.9.1
signed by another key, gpgv|plain|$attacker/releases/0.9.1/SHA256SUMS is not signed by a key of the publisher's that this script holds: nothing was installed|EVENS_VERSION=0.9.1 PATH=$work/gpgv
the publisher's signature of another file, sqv|plain|$attacker/releases/0.9.2/SHA256SUMS is not signed by a key of the publisher's that this script holds: nothing was installed|EVENS_VERSION=0.9.2
the publisher's signature of another file, gpgv|plain|$attacker/releases/0.9.2/SHA256SUMS is not signed by a key of the publisher's that this script holds: nothing was installed|EVENS_VERSION=0.9.2 PATH=$work/gpgv
no sqv or gpgv|plain|evens 0.9.0 cannot be checked: neither sqv nor gpgv is installed to check its signature; install one of them, or run the script of that release instead, $attacker/releases/0.9.0/install.sh|EVENS_VERSION=0.9.0 PATH=$work/unchecked
no key|keyless|evens 0.9.0 cannot be checked: this script holds no key of the publisher's, and installs evens $version alone; run the script of that release instead, $attacker/releases/0.9.0/install.sh|EVENS_VERSION=0.9.0
END
for path in "$PATH" "$work/gpgv"; do
    piped "file://$work/scripts/plain/install.sh" EVENS_INSTALL_DIR="$chosen" EVENS_VERSION=0.9.3 PATH="$path" sh
    piped_ran 0 "$(said_lines "installed evens 0.9.3: $chosen/evens, and its manual page, $work/chosen/share/man/man1/evens.1" &&
        path_hint "$chosen")" ""
    cmp "$work/attacker/evens-0.9.3-linux-x86_64/bin/evens" "$chosen/evens"
    rm -r "$work/chosen"
done
echo "installed: signed by the publisher and by another key, with sqv and with gpgv"

echo "== Lists of installed files that it did not write: it refuses them, and changes nothing"
# As root, in a folder where the throwaway user may have written: a list
# that names another file, another user's, one that others may write, a
# link to one, one with a line more, and a folder of lists of another
# user's. Each is refused by an install and by --uninstall, which remove
# nothing, the file of root's that the list names least of all.
foreign=$work/foreign
echo "a file of root's" >"$work/victim"
victim=$(sha256sum <"$work/victim" | cut -d' ' -f1)
listing() { # listing PROGRAM: a list in the form that this script writes, of PROGRAM, with the victim's SHA-256
    printf 'evens %s, from %s, installed by install.sh\nfile %s %s\nfile %s %s\n' "$version" "$url" "$victim" "$1" \
        "$victim" "$foreign/share/man/man1/evens.1"
}
while IFS='|' read -r case list; do
    rm -rf "$foreign" && mkdir -p "$foreign/bin" "$foreign/share/evens"
    cp "$work/victim" "$foreign/bin/evens"
    at=$foreign/share/evens/$list
    case $case in
    "names another file") listing "$work/victim" >"$at" ;;
    "another user's") listing "$foreign/bin/evens" >"$at" && chown "$user" "$at" ;;
    "others may write") listing "$foreign/bin/evens" >"$at" && chmod 666 "$at" ;;
    "a link") listing "$foreign/bin/evens" >"$work/list" && ln -s "$work/list" "$at" ;;
    "a line more") { listing "$foreign/bin/evens" && echo "file $victim $work/victim"; } >"$at" ;;
    "a folder of another user's") listing "$foreign/bin/evens" >"$at" && chown "$user" "$foreign/share/evens" ;;
    esac
    (cd "$work" && find victim foreign -printf '%p %m %u %s\n' | sort) >"$work/before"
    refusal="$at is not a list that this script wrote, as this user, of what it installed: it is left as it is, and nothing was"
    [ "$case" != "a folder of another user's" ] ||
        refusal="$foreign/share/evens is not a folder of this user's that nobody else may write: it is left as it is, and nothing was"
    for arguments in "" --uninstall; do
        piped "$own" EVENS_INSTALL_DIR="$foreign/bin" sh $arguments
        if [ -n "$arguments" ]; then outcome=removed; else outcome=installed; fi
        piped_ran 1 "" "$(said_lines "$refusal $outcome")"
        (cd "$work" && find victim foreign -printf '%p %m %u %s\n' | sort) | diff "$work/before" - ||
            fail "$case: install.sh $arguments changed the above"
    done
    cmp "$work/victim" "$foreign/bin/evens"
    echo "refused: $case"
done <<'END'
names another file|installed
another user's|installed
others may write|bin.installed
a link|bin.installed
a line more|bin.installed
a folder of another user's|bin.installed
END
# A list that an older script wrote, "installed", which has the same lines,
# it takes as the folder's, and replaces with the folder's own.
rm -rf "$foreign"
piped "$own" EVENS_INSTALL_DIR="$foreign/bin" sh
mv "$foreign/share/evens/bin.installed" "$foreign/share/evens/installed"
piped "$own" EVENS_INSTALL_DIR="$foreign/bin" sh
piped_ran 0 "$(placed_in "$foreign/bin" && path_hint "$foreign/bin")" ""
[ "$(ls "$foreign/share/evens")" = bin.installed ] || fail "the older script's list is not replaced: $(ls "$foreign/share/evens")"
piped "$own" EVENS_INSTALL_DIR="$foreign/bin" sh --uninstall
[ ! -e "$foreign" ] || fail "--uninstall left $(find "$foreign")"

echo "== A homepage as an attacker would write it goes into the script as data"
hostile=$work/hostile
homepage="https://example.org/'\$(touch $hostile/canary)'\`touch $hostile/canary\`\"'"
hostile_make install Homepage "$homepage" "$release/$(archive_for x86_64)" "$version" x "$url"
status=0
env PATH="$work/played:$PATH" TMPDIR="$work/tmp" UNAME_S=Linux UNAME_M=mips64 sh "$hostile/out/$script" \
    >"$work/out" 2>"$work/err" || status=$?
piped_ran 2 "" "$(said_lines "evens has no program for this processor, mips64, but for x86_64: build it from source, as $homepage says")"
[ ! -e "$hostile/canary" ] || fail "install.sh ran a command of the homepage's"
