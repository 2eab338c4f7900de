# Makes the release with tools/release.sh, each target tested against its
# own build, then checks each file it holds as it is downloaded
# (.ci/release-checks.sh), installs and purges the package for this machine
# as a user would, and runs the benchmark.
echo "== The release"
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
sh tools/release.sh
release=$PWD/build-release
version=$(sed -n 's/^Version: //p' "$release"/evens-*.buildinfo)

. .ci/release-checks.sh
(cd "$release" && sha256sum -c SHA256SUMS)
# The release holds what every build packs with its checksum, the list of
# checksums and the record, and nothing else.
for target in "${targets[@]}"; do
    sed 'p; s/$/.sha256/' "build-release-$target/artefacts.txt"
done | sort | cat - <(printf '%s\n' SHA256SUMS "evens-$version.buildinfo") | sort |
    diff - <(ls "$release")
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
