# Makes the three archives again from the same sources, as another,
# unprivileged user, on tmpfs, under umask 077 and another time zone: every
# archive and checksum must be the same byte for byte. Then makes them a
# third time without SOURCE_DATE_EPOCH: the programs in them must be the same
# still, and the same as the programs that their builds made and tested.
program() { # program PRESET ARCHIVE: writes the program that ARCHIVE holds
    local folder
    folder=$(basename "$(basename "$2" .zip)" .tar.gz)
    case $1 in
    release-windows) unzip -p "$2" "$folder/evens.exe" ;;
    *) tar -xzOf "$2" "$folder/bin/evens" ;;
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
    for preset in "${@:2}"; do cmake --workflow --preset "$preset"; done' \
    bash "$shm/src" "${presets[@]}"
for preset in "${presets[@]}"; do
    cmp "$(archive "$preset")" "$shm/src/$(archive "$preset")"
    cmp "$(archive "$preset").sha256" "$shm/src/$(archive "$preset").sha256"
done
echo "Every archive and checksum is the same when made again."

echo "== Made again without SOURCE_DATE_EPOCH"
sources "$work/again"
(cd "$work/again" && unset SOURCE_DATE_EPOCH &&
    for preset in "${presets[@]}"; do workflow "$preset"; done)
for preset in "${presets[@]}"; do
    built=build-$preset/evens
    [ "$preset" = release-windows ] && built=$built.exe
    cmp <(program "$preset" "$(archive "$preset")") "$built"
    cmp <(program "$preset" "$work/again/$(archive "$preset")") "$built"
done
echo "The programs in the archives are the same, and the same as built."
