# Makes every release again from the same sources, as another, unprivileged
# user, on tmpfs, under umask 077 and another time zone: every file and its
# checksum must be the same byte for byte. Then makes them a third time
# without SOURCE_DATE_EPOCH: the programs in them must be the same still,
# and the same as the programs that their builds made and tested.
program() { # program FILE: writes the program that the archive or package FILE holds
    local folder=${1##*/}
    folder=${folder%.tar.gz}
    case $1 in
    *.zip) unzip -p "$1" "${folder%.zip}/evens.exe" ;;
    *.deb) dpkg-deb --fsys-tarfile "$1" | tar -xOf - ./usr/bin/evens ;;
    *) tar -xzOf "$1" "$folder/bin/evens" ;;
    esac
}

echo "== Made again by another user, on tmpfs, under umask 077 and another time zone"
# A generator in the environment changes nothing: the presets name theirs.
id evens-ci >/dev/null 2>&1 || useradd --system --no-create-home evens-ci
shm=$(mktemp -d -p /dev/shm)
sources "$shm/src"
mkdir "$shm/home"
chown -R evens-ci: "$shm"
runuser -u evens-ci -- env HOME="$shm/home" TZ=Pacific/Kiritimati CMAKE_GENERATOR="Ninja Multi-Config" \
    SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" bash -c 'umask 077 && cd "$1" &&
    for target in "${@:2}"; do cmake --workflow --preset "release-$target"; done' \
    bash "$shm/src" "${targets[@]}"
for target in "${targets[@]}"; do
    for file in $(artefacts "build-release-$target"); do
        cmp "$file" "$shm/src/$file"
        cmp "$file.sha256" "$shm/src/$file.sha256"
    done
done
echo "Every archive, package and checksum is the same when made again."

echo "== Made again without SOURCE_DATE_EPOCH"
sources "$work/again"
(cd "$work/again" && unset SOURCE_DATE_EPOCH &&
    for target in "${targets[@]}"; do workflow "release-$target"; done)
for target in "${targets[@]}"; do
    built=build-release-$target/evens
    [ "$target" = windows ] && built=$built.exe
    for file in $(artefacts "build-release-$target"); do
        cmp <(program "$file") "$built"
        cmp <(program "$work/again/$file") "$built"
    done
done
echo "The programs in the archives and packages are the same, and the same as built."
