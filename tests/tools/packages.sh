#!/bin/sh
# Writes the fixture tests/tools/packages.txt again: of the Debian packages
# that a release's root is made of, each that the root's suite has, and in
# which architectures, as the suite's package lists say today, "NAME
# ARCHITECTURE" a line, after a first line that names the suite and the
# root's own architecture. apt downloads the lists, some 70 MB, from this
# host's Debian mirrors or Debian's own, checked with this host's archive
# keys. The fixture is replaced only once it is whole.
# Usage: sh tests/tools/packages.sh
set -eu
cd "$(dirname "$0")/../.."
. tools/lib/targets.sh
. tools/lib/fields.sh
. tools/lib/layout.sh
. tools/lib/roots.sh
# shellcheck disable=SC2046 # the names are words
packages=$(release_packages $(targets) | sort -u)
native=$(dpkg --print-architecture)
architectures=$native$(echo "$packages" | sed -n 's/^[^:]*:/,/p' | sort -u | tr -d '\n')
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/lists/partial" "$dir/cache"
# shellcheck disable=SC2046 # the mirrors are words
sources "$root_suite" $(host_mirrors) >"$dir/sources.list"
apt-get -q -o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" -o Dir::State::Status=/dev/null \
    -o APT::Architecture="$native" -o APT::Architectures="$architectures" -o APT::Sandbox::User=root update >&2
# The lists as apt keeps them, compressed or not.
/usr/lib/apt/apt-helper cat-file "$dir"/lists/*_Packages* >"$dir/packages"
echo "# $root_suite $native" >"$dir/fixture"
names=$(echo "$packages" | sed 's/:.*//') awk '
    BEGIN { n = split(ENVIRON["names"], name, "\n"); for (i = 1; i <= n; i++) wanted[name[i]] = 1 }
    /^Package: / { package = $2 }
    /^Architecture: / && package in wanted { print package, $2 }' "$dir/packages" >"$dir/found"
sort -u "$dir/found" >>"$dir/fixture"
mv "$dir/fixture" tests/tools/packages.txt
