#!/usr/bin/env bash
# Brings the machine's packages up to date, since verify installs the very
# versions that the release's record names and Debian's mirror serves only
# the newest of each; then installs with apt-get what the run needs and the
# machine lacks: what making the release needs, and the tools below.
set -euo pipefail
missing=()
needs() { # needs COMMAND PACKAGE...: the packages, unless COMMAND is installed
    command -v "$1" >/dev/null || missing+=("${@:2}")
}
needs git git
needs clang++ clang
needs clang-format clang-format
needs shellcheck shellcheck
needs unzip unzip
needs mandoc mandoc
needs man man-db
needs valgrind valgrind
needs lintian lintian
needs rpmlint rpmlint
needs cpio cpio
needs dnf dnf
needs npm npm
needs mmdebstrap mmdebstrap
needs python3 python3
for package in $(sh tools/release.sh --packages) tzdata; do
    dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
        missing+=("$package")
done
for package in "${missing[@]}"; do
    case $package in
    *:*) dpkg --add-architecture "${package#*:}" ;;
    esac
done
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get upgrade -y -q >/dev/null
if [ ${#missing[@]} -gt 0 ]; then
    # Without their recommendations: with armhf added, Wine's would bring in
    # the ARM Wine, which then stands in for the x86-64 one.
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
