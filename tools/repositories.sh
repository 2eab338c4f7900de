# The package repositories of a signed release, sourced by tools/release.sh,
# which signs their indexes. Each is made from the release's own packages,
# and depends on nothing but them and the date that it is given.
#   apt_repository DIR DATE ARCH...  makes DIR/apt from DIR/*.deb: the
#       packages in pool/main/e/evens/, and in dists/stable/ their index for
#       each architecture, main/binary-ARCH/Packages and Packages.gz, and
#       Release, which is dated DATE (seconds since 1970) and has no
#       Valid-Until
#   apt_sources URL KEYS  writes the deb822 source of the repository that
#       URL/apt/ serves, signed by the armoured KEYS, which it holds
#   rpm_repository DIR DATE  makes DIR/rpm from DIR/*.rpm with createrepo_c:
#       the packages, and their index in repodata/, dated DATE
#   rpm_repo URL  writes the dnf repository that URL/rpm/ serves, whose
#       index is signed by the keys in /etc/pki/rpm-gpg/RPM-GPG-KEY-evens
apt_repository() {
    dir=$1 date=$(date -u -d "@$2" '+%a, %d %b %Y %H:%M:%S UTC')
    shift 2
    mkdir -p "$dir/apt/pool/main/e/evens"
    cp "$dir"/*.deb "$dir/apt/pool/main/e/evens"
    for arch; do
        index=$dir/apt/dists/stable/main/binary-$arch
        mkdir -p "$index"
        (cd "$dir/apt" && ftparchive --arch "$arch" packages pool/main) >"$index/Packages"
        gzip -9 -n -c "$index/Packages" >"$index/Packages.gz"
    done
    # Written beside the folder, which it would otherwise list.
    (cd "$dir/apt/dists/stable" && ftparchive -o "$field::Origin=evens" -o "$field::Label=evens" \
        -o "$field::Suite=stable" -o "$field::Codename=stable" -o "$field::Components=main" \
        -o "$field::Architectures=$*" -o "$field::Date=$date" \
        -o "$field::Description=evens, which prints the even numbers from 2 to 60" release .) \
        >"$dir/apt/dists/Release"
    mv "$dir/apt/dists/Release" "$dir/apt/dists/stable/Release"
}
field=APT::FTPArchive::Release
# No MD5 or SHA-1 sums, which apt no longer trusts.
ftparchive() { apt-ftparchive -o APT::FTPArchive::MD5=false -o APT::FTPArchive::SHA1=false "$@"; }

apt_sources() {
    printf '%s\n' "Types: deb" "URIs: ${1%/}/apt/" "Suites: stable" "Components: main" "Signed-By:"
    sed -e 's/^$/./' -e 's/^/ /' "$2"
}

rpm_repository() {
    mkdir -p "$1/rpm"
    cp "$1"/*.rpm "$1/rpm"
    # The index names each package's date.
    touch -d "@$2" "$1"/rpm/*.rpm
    createrepo_c --quiet --revision "$2" --set-timestamp-to-revision --no-database \
        --general-compress-type=gz --checksum=sha256 "$1/rpm"
}

rpm_repo() {
    printf '%s\n' "[evens]" "name=evens" "baseurl=${1%/}/rpm/" "enabled=1" \
        "# The packages are not signed: the index, which is, holds their checksums." \
        "gpgcheck=0" "repo_gpgcheck=1" "gpgkey=file:///etc/pki/rpm-gpg/RPM-GPG-KEY-evens"
}
