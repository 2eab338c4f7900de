# Makes the release again from the same commit, as another, unprivileged
# user, on tmpfs, under umask 077 and another time zone, with another
# generator in the environment and SOURCE_DATE_EPOCH taken from the commit:
# every file must be the same byte for byte. The programs in both are built
# without SOURCE_DATE_EPOCH, and were made minutes apart.
echo "== Made again by another user, on tmpfs, under umask 077 and another time zone"
id evens-ci >/dev/null 2>&1 || useradd --system --no-create-home evens-ci
shm=$(mktemp -d -p /dev/shm)
git clone -q . "$shm/src"
mkdir "$shm/home"
chown -R evens-ci: "$shm"
runuser -u evens-ci -- env -u SOURCE_DATE_EPOCH HOME="$shm/home" TZ=Pacific/Kiritimati \
    CMAKE_GENERATOR="Ninja Multi-Config" bash -c 'umask 077 && cd "$1" && sh tools/release.sh' \
    bash "$shm/src"
diff -r "$release" "$shm/src/build-release"
echo "Every file of the release is the same when made again."
