# Makes the release again from the same commit, as another, unprivileged
# user, on tmpfs, under umask 077 and another time zone, with another
# generator in the environment, SOURCE_DATE_EPOCH taken from the commit, and
# no signing key: it says that it is not signed, holds only the packages and
# archives, their checksums and the record, and each of them but the record,
# which names the keys, is the same byte for byte as the signed release's.
# The programs in both are built without SOURCE_DATE_EPOCH, minutes apart.
echo "== Made again by another user, on tmpfs, under umask 077 and another time zone, unsigned"
id evens-ci >/dev/null 2>&1 || useradd --system --no-create-home evens-ci
shm=$(mktemp -d -p /dev/shm)
git clone -q . "$shm/src"
mkdir "$shm/home"
chown -R evens-ci: "$shm"
runuser -u evens-ci -- env -u SOURCE_DATE_EPOCH -u GNUPGHOME HOME="$shm/home" TZ=Pacific/Kiritimati \
    CMAKE_GENERATOR="Ninja Multi-Config" bash -c 'umask 077 && cd "$1" && sh tools/release.sh' \
    bash "$shm/src" | tee "$work/unsigned.log"
grep -x 'release: EVENS_SIGNING_KEY is not set: the release will not be signed, and has no repository' \
    "$work/unsigned.log"
unsigned=$shm/src/build-release
for target in "${targets[@]}"; do
    sed 'p; s/$/.sha256/' "build-release-$target/artefacts.txt"
done | cat - <(printf '%s\n' SHA256SUMS "evens-$version.buildinfo") | sort |
    diff - <(cd "$unsigned" && find . -type f | sed 's|^\./||' | sort)
for file in $(cd "$unsigned" && ls | grep -vx "evens-$version.buildinfo"); do
    cmp "$release/$file" "$unsigned/$file"
done
echo "Every file of the release is the same when made again."
