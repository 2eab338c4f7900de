# Makes the release with tools/release.sh, each target tested against its
# own build, signed with a throwaway key that a scratch commit adds to the
# publisher's keys, for the address where .ci/repositories.sh serves it;
# then checks each file it holds as it is downloaded (.ci/release-checks.sh),
# and its signature as the README has users check it, installs and purges
# the package for this machine as a user would, and runs the benchmark.
echo "== The release, signed"
export GNUPGHOME=$work/gnupg SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
mkdir -m 700 "$GNUPGHOME"
gnupgs+=("$GNUPGHOME")
key=$(fingerprint publisher)
gpg --armor --export "$key" >>doc/signing-keys.asc
commit "A throwaway key of CI's, as a publisher's"
serve "$work/www"
export EVENS_SIGNING_KEY=$key EVENS_RELEASE_URL=$served/evens
sh tools/release.sh
unset EVENS_SIGNING_KEY EVENS_RELEASE_URL
release=$PWD/build-release
version=$(sed -n 's/^Version: //p' "$release"/evens-*.buildinfo)

. .ci/release-checks.sh
(cd "$release" && sha256sum -c SHA256SUMS)
# The release holds what every build packs with its checksum, the list of
# checksums, its signature and the record, the keys, the repositories and
# the files that add them, and nothing else. The names of the dnf
# repository's index files begin with their checksums.
for target in "${targets[@]}"; do
    target "$target"
    sed 'p; s/$/.sha256/' "build-release-$target/artefacts.txt"
    [ -z "$target_deb" ] || echo "apt/pool/main/e/evens/evens_${version}_$target_deb.deb"
    [ -z "$target_deb" ] || printf "apt/dists/stable/main/binary-$target_deb/%s\n" Packages Packages.gz
    [ -z "$target_rpm" ] || echo "rpm/evens-$version-1.$target_rpm.rpm"
done | cat - <(printf '%s\n' SHA256SUMS SHA256SUMS.asc "evens-$version.buildinfo" \
    evens-archive-keyring.pgp evens-archive-keyring.asc evens.sources evens.repo \
    apt/dists/stable/Release apt/dists/stable/InRelease apt/dists/stable/Release.gpg \
    rpm/repodata/repomd.xml rpm/repodata/repomd.xml.asc \
    rpm/repodata/SHA-filelists.xml.gz rpm/repodata/SHA-other.xml.gz rpm/repodata/SHA-primary.xml.gz) |
    sort | diff - <(cd "$release" && find . -type f |
        sed 's|^\./||; s|^rpm/repodata/[0-9a-f]\{64\}-|rpm/repodata/SHA-|' | sort)
# A download's signature, checked as the README says: good, and bad for a
# list with one byte changed.
(cd "$release" && gpgv --keyring ./evens-archive-keyring.pgp SHA256SUMS.asc SHA256SUMS)
sed '1{s/^0/1/;t;s/^./0/;}' "$release/SHA256SUMS" >"$work/SHA256SUMS"
! cmp -s "$release/SHA256SUMS" "$work/SHA256SUMS"
if gpgv --keyring "$release/evens-archive-keyring.pgp" "$release/SHA256SUMS.asc" "$work/SHA256SUMS" \
    2>"$work/gpgv.log"; then
    echo "gpgv accepted SHA256SUMS.asc for a changed list" >&2 && exit 1
fi
grep 'BAD signature' "$work/gpgv.log"
for target in "${targets[@]}"; do
    target "$target"
    for file in $(cat "build-release-$target/artefacts.txt"); do
        echo "== $file, as downloaded"
        (cd "$release" && sha256sum -c "$file.sha256")
        unpacked=$work/unpacked/$file
        mkdir -p "$unpacked"
        case $file in
        *.tar.gz) check_tar "$release/$file" ;;
        *.zip) check_zip "$release/$file" ;;
        *.deb) check_deb "$release/$file" ;;
        *.rpm) check_rpm "$release/$file" ;;
        *) echo "no check is known for $file" >&2 && exit 1 ;;
        esac
        # The program that was tested is the one that is packed.
        program "$release/$file" | cmp - "build-release-$target/$target_program"
    done
done

# An install puts the program and, on Unix, its manual page, and nothing else.
for target in "${targets[@]}"; do
    target "$target"
    dest=$work/install-$target
    DESTDIR=$dest cmake --install "build-release-$target" --prefix /opt/evens >&2
    (cd "$dest" && find . -type f | sort) >"$work/installed"
    if [ "$target_system" = Windows ]; then
        echo ./opt/evens/evens.exe
    else
        printf '%s\n' ./opt/evens/bin/evens ./opt/evens/share/man/man1/evens.1
    fi | diff - "$work/installed"
done

echo "== The package for this machine, installed and purged"
deb=$release/evens_${version}_$(dpkg --print-architecture).deb
files="/usr/bin/evens /usr/share/doc/evens/changelog.gz /usr/share/doc/evens/copyright
/usr/share/lintian/overrides/evens /usr/share/man/man1/evens.1.gz"
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb"
[ "$(command -v evens)" = /usr/bin/evens ]
evens | cmp - tests/listing-lf.txt
[ "$(man -w evens)" = /usr/share/man/man1/evens.1.gz ]
dpkg -L evens | while read -r path; do [ -d "$path" ] || echo "$path"; done | sort |
    diff - <(printf '%s\n' $files)
DEBIAN_FRONTEND=noninteractive apt-get purge -y evens
for path in $files; do
    [ ! -e "$path" ] || { echo "$path is left after the purge" >&2 && exit 1; }
done

echo "== The start-up benchmark runs, and meets its targets of instructions and size"
sh bench/startup.sh 100
