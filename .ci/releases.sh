# Makes the three release archives and checks them as they are downloaded:
# what each holds, with what owner, mode and date, its checksum, and that its
# program, unpacked, is static and stripped, holds no glibc, and runs.
echo "== Release archives"
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
for preset in "${presets[@]}"; do
    workflow "$preset"
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-release-linux/CMakeCache.txt)
archive() { # archive PRESET: the archive's path
    case $1 in
    release-linux) echo "build-$1/evens-$version-linux-x86_64.tar.gz" ;;
    release-linux-aarch64) echo "build-$1/evens-$version-linux-aarch64.tar.gz" ;;
    release-windows) echo "build-$1/evens-$version-windows-x86_64.zip" ;;
    esac
}

# Each holds one folder and in it just these files, all owned by 0:0 and
# dated SOURCE_DATE_EPOCH, the folders and the program 755, the rest 644.
date=$(TZ=UTC0 date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M')
for preset in release-linux release-linux-aarch64; do
    folder=$(basename "$(archive $preset)" .tar.gz)
    TZ=UTC0 tar -tvzf "$(archive $preset)" --numeric-owner |
        awk '{ print $1, $2, $4, $5, $6 }' >"$work/listing"
    awk -v date="$date" '{ print $1, "0/0", date, $2 }' <<END | diff "$work/listing" -
drwxr-xr-x $folder/
-rw-r--r-- $folder/README.md
-rw-r--r-- $folder/THIRD-PARTY-NOTICES.txt
drwxr-xr-x $folder/bin/
-rwxr-xr-x $folder/bin/evens
drwxr-xr-x $folder/share/
drwxr-xr-x $folder/share/man/
drwxr-xr-x $folder/share/man/man1/
-rw-r--r-- $folder/share/man/man1/evens.1
END
done
# Zip stores times to two seconds; these are to the minute.
zip=$(archive release-windows)
folder=$(basename "$zip" .zip)
date=$(TZ=UTC0 date -d "@$SOURCE_DATE_EPOCH" '+%Y%m%d.%H%M')
unzip -Z -T "$zip" | awk '$1 ~ /^-/ { print $1, substr($7, 1, 13), $8 }' >"$work/listing"
awk -v date="$date" '{ print $1, date, $2 }' <<END | diff "$work/listing" -
-rw-r--r-- $folder/README.md
-rw-r--r-- $folder/THIRD-PARTY-NOTICES.txt
-rwxr-xr-x $folder/evens.exe
END
lacks 'extra field: +[1-9]' unzip -Zv "$zip"
for preset in "${presets[@]}"; do
    (cd "build-$preset" && sha256sum -c ./*.sha256)
done

# Unpacked where nothing else is, the Linux ones as the README installs them,
# each program writes the listing: the ARM one under qemu-user, the Windows
# one under a Wine of its own. The Linux ones are static, stripped, and hold
# nothing of glibc.
for preset in "${presets[@]}"; do
    unpacked=$work/unpacked-$preset
    mkdir "$unpacked"
    case $preset in
    release-windows)
        unzip -q "$(archive $preset)" -d "$unpacked"
        wine_at "$unpacked"
        "${wine[@]}" wine wineboot --init
        cmake -P tests/run.cmake no-arguments tests/listing-crlf.txt "${wine[@]}" wine \
            "$unpacked/$(basename "$(archive $preset)" .zip)/evens.exe"
        "${wine[@]}" wineserver -w
        continue
        ;;
    release-linux) emulator=() ;;
    release-linux-aarch64) emulator=(qemu-aarch64) ;;
    esac
    tar -xzf "$(archive $preset)" -C "$unpacked" --strip-components=1 \
        --no-same-owner --no-overwrite-dir --exclude=README.md --exclude=THIRD-PARTY-NOTICES.txt
    program=$unpacked/bin/evens
    cmake -P tests/run.cmake no-arguments tests/listing-lf.txt "${emulator[@]}" "$program"
    lacks INTERP readelf -lW "$program"
    readelf -d "$program" | grep 'no dynamic section'
    lacks '\.symtab|\.debug' readelf -SW "$program"
    lacks '[Gg][Ll][Ii][Bb][Cc]' cat "$program"
    lint=$(mandoc -T lint -W warning "$unpacked/share/man/man1/evens.1" 2>&1) &&
        [ -z "$lint" ] || { echo "$lint"; exit 1; }
done
for view in -h -f; do
    lacks '\.debug|HAS_SYMS' x86_64-w64-mingw32-objdump $view "$work/unpacked-release-windows"/*/evens.exe
done

# An install puts the program and, on Unix, its manual page, and nothing else.
for preset in "${presets[@]}"; do
    dest=$work/install-$preset
    DESTDIR=$dest cmake --install "build-$preset" --prefix /opt/evens >&2
    (cd "$dest" && find . -type f | sort)
done | diff - <(printf '%s\n' ./opt/evens/bin/evens ./opt/evens/share/man/man1/evens.1 \
    ./opt/evens/bin/evens ./opt/evens/share/man/man1/evens.1 ./opt/evens/evens.exe)

echo "== The start-up benchmark runs, and meets its targets of instructions and size"
sh bench/startup.sh 100
