# Brings the machine's packages up to date, since verify installs the very
# versions that the release's record names and Debian's mirror serves only
# the newest of each; then installs with apt-get what the run needs and the
# machine lacks: what making the release needs, and the tools below.
missing=()
want() { # want COMMAND PACKAGE...: the packages, unless COMMAND is installed
    command -v "$1" >/dev/null || missing+=("${@:2}")
}
want git git
want clang++ clang
want clang-format clang-format
want unzip unzip
want mandoc mandoc
want man man-db
want valgrind valgrind
want lintian lintian
want rpmlint rpmlint
want cpio cpio
want dnf dnf
want npm npm
want mmdebstrap mmdebstrap
want python3 python3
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
apt-get upgrade -y -q >"$work/upgrade.log"
if [ ${#missing[@]} -gt 0 ]; then
    # Without their recommendations: with armhf added, Wine's would bring in
    # the ARM Wine, which then stands in for the x86-64 one.
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
