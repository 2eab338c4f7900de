# Makes every target's release, each tested against its own build, then
# checks each file it makes as it is downloaded (.ci/release-checks.sh), and
# installs and purges the amd64 package as a user would.
echo "== Releases: every target of the table has its workflow, and no other"
cmake --workflow --list-presets | sed -n 's/^ *"\(release-[^"]*\)".*/\1/p' | sort >"$work/workflows"
printf 'release-%s\n' "${targets[@]}" | sort | diff - "$work/workflows"

export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
for target in "${targets[@]}"; do
    workflow "release-$target"
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-release-linux/CMakeCache.txt)

. .ci/release-checks.sh
for target in "${targets[@]}"; do
    row "$target"
    for file in $(artefacts "build-release-$target"); do
        echo "== $file, as downloaded"
        (cd "${file%/*}" && sha256sum -c "${file##*/}.sha256")
        unpacked=$work/unpacked/${file##*/}
        mkdir -p "$unpacked"
        case $file in
        *.tar.gz) check_tar "$file" ;;
        *.zip) check_zip "$file" ;;
        *.deb) check_deb "$file" ;;
        *) echo "no check is known for $file" >&2 && exit 1 ;;
        esac
    done
done

# An install puts the program and, on Unix, its manual page, and nothing else.
for target in "${targets[@]}"; do
    dest=$work/install-$target
    DESTDIR=$dest cmake --install "build-release-$target" --prefix /opt/evens >&2
    (cd "$dest" && find . -type f | sort) >"$work/installed"
    case $target in
    windows) echo ./opt/evens/evens.exe ;;
    *) printf '%s\n' ./opt/evens/bin/evens ./opt/evens/share/man/man1/evens.1 ;;
    esac | diff - "$work/installed"
done

echo "== The amd64 package, installed and purged"
deb=$(artefacts build-release-linux | grep '_amd64\.deb$')
files="/usr/bin/evens /usr/share/doc/evens/changelog.gz /usr/share/doc/evens/copyright
/usr/share/lintian/overrides/evens /usr/share/man/man1/evens.1.gz"
DEBIAN_FRONTEND=noninteractive apt-get install -y "./$deb"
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
