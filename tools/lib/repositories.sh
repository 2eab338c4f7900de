# shellcheck shell=sh
# The package repositories of a signed release, whose paths
# packaging/layout.txt gives; apt's is made by apt-ftparchive, which needs
# no state of its own between releases, unlike reprepro. FILES below are
# its lines for the release, as layout_files writes them (tools/lib/layout.sh). Each is made from the release's own packages,
# and depends on nothing but them and the date that it is given. Sourced
# by tools/root/make-release.sh (after tools/lib/fields.sh), which signs their
# indexes:
#   apt_repository DIR DATE FILES  makes the apt repository in DIR from the
#       .deb packages there: the pool, and in the suite's folder the index
#       of each architecture, Packages and Packages.gz, and Release, which
#       is dated DATE (seconds since 1970) and has no Valid-Until
#   apt_sources URL FILES          writes the deb822 source of the apt
#       repository served at URL, signed by the keys that the keyring
#       package installs
#   rpm_repository DIR DATE FILES  makes the dnf repository in DIR from the
#       .rpm packages there, with createrepo_c, its index dated DATE
#   rpm_repo URL FILES             writes the dnf repository served at URL,
#       whose index and packages are signed by the keys that the release
#       package installs
# Each of the four runs in a subshell of its own, and sets no variable of
# its caller's.
# apt_paths FILES: sets apt_root, apt_suite and apt_component, the
# repository's folder, its suite and its component, from its paths
# (apt_release): ROOT/dists/SUITE/Release and
# ROOT/dists/SUITE/COMPONENT/binary-ARCH/Packages.
apt_paths() {
    apt_release=$(layout_path apt-release "$1")
    apt_root=${apt_release%%/dists/*}
    apt_suite=${apt_release%/Release}
    apt_suite=${apt_suite##*/}
    apt_component=$(layout_path apt-packages "$1")
    apt_component=${apt_component#"$apt_root/dists/$apt_suite/"}
    apt_component=${apt_component%%/*}
}

apt_repository() (
    dir=$1 date=$(date -u -d "@$2" '+%a, %d %b %Y %H:%M:%S UTC') files=$3
    apt_paths "$files"
    archs=
    while read -r role name arch file; do
        case $role in
        apt-package)
            mkdir -p "$dir/${file%/*}"
            cp "$dir/$(layout_get "$files" name role=deb target="$name" arch="$arch")" "$dir/$file"
            ;;
        apt-keyring)
            mkdir -p "$dir/${file%/*}"
            cp "$dir/$(layout_path keyring-deb "$files")" "$dir/$file"
            ;;
        apt-packages)
            mkdir -p "$dir/${file%/*}"
            pool=$(layout_path apt-package "$files")
            pool=${pool#"$apt_root/"}
            (cd "$dir/$apt_root" && ftparchive --arch "$arch" packages "${pool%%/*}") >"$dir/$file"
            archs="$archs $arch"
            ;;
        apt-packages-gz) gzip -9 -n -c "$dir/${file%.gz}" >"$dir/$file" ;;
        apt-packages-hash | apt-packages-gz-hash)
            # Served by hash, each index keeps its name while the next one is
            # published beside it.
            index=$(layout_get "$files" name role="${role%-hash}" arch="$arch" | sed -n 1p)
            mkdir -p "$dir/${file%/*}"
            cp "$dir/$index" "$dir/${file%/*}/$(sha256sum <"$dir/$index" | cut -d' ' -f1)"
            ;;
        esac
    done <<END
$(layout_get "$files" "role target arch name")
END
    # Written beside the suite's folder, which it would otherwise list; the
    # copies by hash, named by their checksums alone, it does not.
    field=APT::FTPArchive::Release
    suite=$dir/$apt_root/dists/$apt_suite
    (cd "$suite" && ftparchive -o "$field::Acquire-By-Hash=yes" -o "$field::Origin=evens" -o "$field::Label=evens" \
        -o "$field::Suite=$apt_suite" -o "$field::Codename=$apt_suite" -o "$field::Components=$apt_component" \
        -o "$field::Architectures=${archs# }" -o "$field::Date=$date" \
        -o "$field::Description=evens, which prints the even numbers from 2 to 60" release .) \
        >"$suite.Release"
    mv "$suite.Release" "$suite/Release"
)
# SHA-256 sums alone, those that the copies by hash are named by: apt no
# longer trusts MD5 and SHA-1, and it asks for each index by the strongest
# sum that Release lists, and then, after a 404, by the index's own name,
# which a release published meanwhile may have replaced.
ftparchive() {
    apt-ftparchive -o APT::FTPArchive::MD5=false -o APT::FTPArchive::SHA1=false -o APT::FTPArchive::SHA512=false "$@"
}

apt_sources() (
    apt_paths "$2"
    printf '%s\n' "Types: deb" "URIs: ${1%/}/$apt_root/" "Suites: $apt_suite" \
        "Components: $apt_component" "Signed-By: $(field packaging/package.txt Keyring-Path)"
)

rpm_repository() (
    root=$(layout_path rpm-index "$3")
    root=${root%/repodata/*}
    mkdir -p "$1/$root"
    layout_get "$3" name role="rpm|release-rpm" | while read -r file; do
        cp "$1/$file" "$1/$root/"
    done
    # The index names each package's date.
    touch -d "@$2" "$1/$root"/*.rpm
    createrepo_c --quiet --revision "$2" --set-timestamp-to-revision --no-database \
        --general-compress-type=gz --checksum=sha256 "$1/$root"
)

rpm_repo() (
    root=$(layout_path rpm-index "$2")
    printf '%s\n' "[evens]" "name=evens" "baseurl=${1%/}/${root%/repodata/*}/" "enabled=1" \
        "gpgcheck=1" "repo_gpgcheck=1" "gpgkey=file://$(field packaging/package.txt Repository-Key-Path)" \
        "# A release is seen as soon as it is published: each run of dnf asks for" \
        "# the index, some 4 KB, and fetches nothing more unless it changed." \
        "metadata_expire=0"
)
