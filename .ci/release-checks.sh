# How CI checks a release file as it is downloaded: its entries with their
# modes, owners (0:0 or root) and dates (SOURCE_DATE_EPOCH), then the
# program that it holds, unpacked in $unpacked and run under the target's
# emulator. Sourced by .ci/releases.sh, after target.
date=$(TZ=UTC0 date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M')

entries() { # entries < TAR: each entry's mode, owner, date and name
    TZ=UTC0 tar -tv --numeric-owner | awk '{ print $1, $2, $4, $5, $6 }'
}
want() { # want < "MODE NAME" lines: writes them as entries does, to $work/want
    awk -v date="$date" '{ print $1, "0/0", date, $2 }' >"$work/want"
}

check_tar() { # check_tar ARCHIVE: one folder, and the install tree in it
    local folder=${1##*/}
    folder=${folder%.tar.gz}
    want <<END
drwxr-xr-x $folder/
-rw-r--r-- $folder/LICENSE
-rw-r--r-- $folder/README.md
-rw-r--r-- $folder/THIRD-PARTY-NOTICES.txt
drwxr-xr-x $folder/bin/
-rwxr-xr-x $folder/bin/evens
drwxr-xr-x $folder/share/
drwxr-xr-x $folder/share/man/
drwxr-xr-x $folder/share/man/man1/
-rw-r--r-- $folder/share/man/man1/evens.1
END
    gzip -dc "$1" | entries | diff - "$work/want"
    # Unpacked as the README installs it.
    tar -xzf "$1" -C "$unpacked" --strip-components=1 --no-same-owner --no-overwrite-dir \
        --exclude=README.md --exclude=LICENSE --exclude=THIRD-PARTY-NOTICES.txt
    check_program "$unpacked/bin/evens"
    check_page "$unpacked/share/man/man1/evens.1"
}

check_deb() { # check_deb PACKAGE: its members, fields and files; lintian
    TZ=UTC0 ar tv "$1" | awk '{ print $1, $2, $4, $5, $6, $7, $8 }' | diff - <(
        for member in debian-binary control.tar.gz data.tar.gz; do
            echo "rw-r--r-- 0/0 $(TZ=UTC0 date -d "@$SOURCE_DATE_EPOCH" '+%b %e %H:%M %Y') $member"
        done | tr -s ' ')
    dpkg-deb --field "$1" Package Version Architecture Section Priority Depends | diff - <(
        printf '%s\n' "Package: evens" "Version: $version" "Architecture: $target_deb" \
            "Section: utils" "Priority: optional")
    want <<END
drwxr-xr-x ./
drwxr-xr-x ./usr/
drwxr-xr-x ./usr/bin/
-rwxr-xr-x ./usr/bin/evens
drwxr-xr-x ./usr/share/
drwxr-xr-x ./usr/share/doc/
drwxr-xr-x ./usr/share/doc/evens/
-rw-r--r-- ./usr/share/doc/evens/changelog.gz
-rw-r--r-- ./usr/share/doc/evens/copyright
drwxr-xr-x ./usr/share/lintian/
drwxr-xr-x ./usr/share/lintian/overrides/
-rw-r--r-- ./usr/share/lintian/overrides/evens
drwxr-xr-x ./usr/share/man/
drwxr-xr-x ./usr/share/man/man1/
-rw-r--r-- ./usr/share/man/man1/evens.1.gz
END
    dpkg-deb --fsys-tarfile "$1" | entries | diff - "$work/want"
    # lintian leaves files of its own in TMPDIR.
    TMPDIR=$work lintian --fail-on error,warning "$1"
    dpkg-deb -x "$1" "$unpacked"
    check_program "$unpacked/usr/bin/evens"
    check_page "$unpacked/usr/share/man/man1/evens.1.gz"
}

check_rpm() { # check_rpm PACKAGE: its fields, files, digests and requirements; rpmlint
    rpm -qp --qf '%{NAME} %{VERSION} %{RELEASE} %{ARCH} %{LICENSE} %{GROUP}\n' "$1" |
        diff - <(echo "evens $version 1 $target_rpm MIT Applications/Text")
    for field in SUMMARY DESCRIPTION URL PACKAGER CHANGELOGTEXT; do
        rpm -qp --qf "%{$field}" "$1" | grep -q '[a-z]'
    done
    rpm -qp --qf '%{BUILDTIME} %{BUILDHOST}\n' "$1" | diff - <(echo "$SOURCE_DATE_EPOCH reproducible")
    rpm -qp --qf '[%{FILEMODES:perms} %{FILEUSERNAME}/%{FILEGROUPNAME} %{FILEMTIMES} %{FILENAMES}\n]' "$1" |
        diff - <(awk -v date="$SOURCE_DATE_EPOCH" '{ print $1, "root/root", date, $2 }' <<END
-rwxr-xr-x /usr/bin/evens
drwxr-xr-x /usr/share/licenses/evens
-rw-r--r-- /usr/share/licenses/evens/LICENSE
-rw-r--r-- /usr/share/licenses/evens/THIRD-PARTY-NOTICES.txt
-rw-r--r-- /usr/share/man/man1/evens.1.gz
END
        )
    # It needs nothing but what rpm itself can do.
    [ -z "$(rpm -qpR "$1" | grep -v '^rpmlib(')" ]
    rpm -K "$1" | grep -x "$1: digests OK"
    rpmlint -c doc/rpmlint.toml "$1" | tee "$work/rpmlint.log"
    grep -q ' 0 errors, 0 warnings,' "$work/rpmlint.log"
    (cd "$unpacked" && rpm2cpio "$1" | cpio -idm --quiet)
    check_program "$unpacked/usr/bin/evens"
    check_page "$unpacked/usr/share/man/man1/evens.1.gz"
}

check_zip() { # check_zip ARCHIVE: one folder with the program; run under Wine
    local folder=${1##*/}
    folder=${folder%.zip}
    # Zip stores times to two seconds, an odd one rounded up.
    awk -v date="$(TZ=UTC0 date -d "@$((SOURCE_DATE_EPOCH + SOURCE_DATE_EPOCH % 2))" '+%Y%m%d.%H%M%S')" \
        '{ print $1, date, $2 }' >"$work/want" <<END
-rw-r--r-- $folder/LICENSE
-rw-r--r-- $folder/README.md
-rw-r--r-- $folder/THIRD-PARTY-NOTICES.txt
-rwxr-xr-x $folder/evens.exe
END
    unzip -Z -T "$1" | awk '$1 ~ /^-/ { print $1, $7, $8 }' | diff - "$work/want"
    lacks 'extra field: +[1-9]' unzip -Zv "$1"
    unzip -q "$1" -d "$unpacked"
    for view in -h -f; do
        lacks '\.debug|HAS_SYMS' x86_64-w64-mingw32-objdump $view "$unpacked/$folder/evens.exe"
    done
    wine_at "$unpacked"
    "${wine[@]}" --start wine wineserver
    cmake -P tests/run.cmake no-arguments listing 0 tests/listing-crlf.txt "${wine[@]}" wine \
        "$unpacked/$folder/evens.exe"
    "${wine[@]}" --stop wineserver
}

check_program() { # check_program PROGRAM: writes the listing; static, stripped, no glibc
    cmake -P tests/run.cmake no-arguments listing 0 tests/listing-lf.txt $target_emulator "$1"
    lacks INTERP readelf -lW "$1"
    readelf -d "$1" | grep 'no dynamic section'
    lacks '\.symtab|\.debug' readelf -SW "$1"
    lacks '[Gg][Ll][Ii][Bb][Cc]' cat "$1"
}

check_page() { # check_page PAGE: mandoc finds nothing to warn of
    local lint
    lint=$(mandoc -T lint -W warning "$1" 2>&1) && [ -z "$lint" ] || { echo "$lint" && return 1; }
}

program() { # program FILE: writes the program that the archive or package FILE holds
    local folder=${1##*/}
    folder=${folder%.tar.gz}
    case $1 in
    *.zip) unzip -p "$1" "${folder%.zip}/evens.exe" ;;
    *.deb) dpkg-deb --fsys-tarfile "$1" | tar -xOf - ./usr/bin/evens ;;
    *.rpm) rpm2cpio "$1" | cpio -i --quiet --to-stdout ./usr/bin/evens ;;
    *) tar -xzOf "$1" "$folder/bin/evens" ;;
    esac
}
