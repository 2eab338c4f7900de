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
