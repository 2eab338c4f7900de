#!/usr/bin/env bash
# The formatting and the shell scripts' lint; the README's install line
# and test command, as typed, and with strace and script off PATH; then
# builds with GCC, with Clang and for Windows under Wine, warnings treated
# as errors; then builds as packagers and parent projects make them, with
# another Wine, and with an emulator of one's own; then plays a Windows host
# on the Windows build (.ci/windows-host.sh).
set -euo pipefail
# shellcheck source=.ci/lib.sh
. .ci/lib.sh
windows=$(windows_target)
toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain.cmake -DEVENS_TARGET="$windows")

echo "== Formatting, and the shell scripts"
clang-format --dry-run --Werror src/*.cpp bench/*.cpp
scripts=$(git ls-files '*.sh' .ci/run 'packaging/formats/*/make' 'packaging/formats/*/pack' 'packaging/formats/*/program' 'packaging/formats/*/check' 'packaging/signatures/*' 'packaging/signers/*/lend' 'packaging/signers/*/ready' 'packaging/signers/*/images' ':!*/tools' ':!*.py')
# shellcheck disable=SC2086 # the names are words
shellcheck -x $scripts
# Each part is a process of its own, and names each of its functions once.
# shellcheck disable=SC2086 # the names are words
twice=$(sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)() *{.*/\1/p' .ci/* | sort | uniq -d)
[ -z "$twice" ] || fail "CI defines these functions more than once: $twice"
# The guide names each part with the arguments that the part's own header
# gives.
for part in .ci/*.sh; do
    usage=$(sed -n 's|^# Usage: bash \.ci/||p' "$part")
    [ -z "$usage" ] || grep -F -e "- \`$usage\`:" HACKING.md >/dev/null ||
        fail "HACKING.md does not name $part as its header does: $usage"
done

echo "== The README's install line, then its test command with only what that line and a fresh Debian give"
# The packages that it names, which CI has installed, are Debian's; PATH
# holds just their programs, those of the essential packages and apt, which
# every Debian has, and those of all that they depend on or recommend, as
# apt installs them (tools/lib/closure.awk). Every tool that a test uses is
# found there, and no test is skipped.
named=$(readme '^apt-get update && apt-get install g\+\+ ' | sed 's/.*apt-get install //')
dpkg-query -W -f '${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Version}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}, ${Recommends}\n' |
    sed -n 's/^ii *\t//p' >"$work/installed"
awk -v native="$(dpkg --print-architecture)" -v roots="apt $named" -f tools/lib/closure.awk "$work/installed" |
    sed 's/ .*//' >"$work/packages" || fail "the README's install line names a package that CI has not installed"
mkdir "$work/line"
xargs dpkg -L <"$work/packages" | grep -E '^(/usr)?/s?bin/[^/]+$' | while read -r file; do
    [ -e "$work/line/${file##*/}" ] || ln -s "$file" "$work/line/"
done
# And the alternatives, such as awk and c++, that lead to one of those.
for file in /usr/bin/* /usr/sbin/*; do
    case $(readlink "$file") in /etc/alternatives/*) ;; *) continue ;; esac
    to=$(realpath "$file")
    [ -e "$work/line/${file##*/}" ] || [ ! -e "$work/line/${to##*/}" ] || ln -s "$file" "$work/line/"
done
status=0
PATH=$work/line sh -c "$(readme '^cmake -S \. -B build && cmake --build build && ctest ')" >"$work/line.log" 2>&1 ||
    status=$?
cat "$work/line.log"
[ $status = 0 ] || fail "the README's test command failed, with only what its install line gives"
! grep -q Skipped "$work/line.log" || fail "the README's test command skipped a test, with what its install line gives"
outside=$(grep '^EVENS_TOOL_[A-Za-z0-9_]*:' build/CMakeCache.txt | grep -vF ":FILEPATH=$work/line/" || true)
[ -z "$outside" ] || fail "the README's install line does not give what these tests use: $outside"

# The cases run the tools that configure found, where PATH does not lead.
mkdir "$work/path"
for tool in /usr/bin/*; do
    case ${tool##*/} in strace | script) ;; *) ln -s "$tool" "$work/path/" ;; esac
done
PATH=$work/path ctest_all ctest --test-dir build -R 'fails$'

for cxx in g++ clang++; do
    echo "== $cxx"
    CXX=$cxx configure -S . -B "build-$cxx" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    cmake --build "build-$cxx"
    ctest_all ctest --test-dir "build-$cxx"
done

echo "== Windows: MinGW-w64, tested under Wine"
configure -S . -B build-windows -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${toolchain[@]}"
cmake --build build-windows
ctest_all ctest --test-dir build-windows

echo "== As packagers and parent projects build it"
configure -S . -B build-no-tests -DBUILD_TESTING=OFF
[ "$(tests build-no-tests)" = 0 ]
mkdir "$work/parent"
cat >"$work/parent/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.20)
project(parent LANGUAGES CXX)
include(CTest)
add_subdirectory("$PWD" evens)
END
configure -S "$work/parent" -B "$work/parent/build"
[ "$(tests "$work/parent/build")" = 0 ]
configure -S "$work/parent" -B "$work/parent/build" -DEVENS_BUILD_TESTING=ON
[ "$(tests "$work/parent/build")" -gt 0 ]

# Another Wine than the toolchain's, named on the command line, is the one
# that runs, with its own server: the tests pass with wine and wineserver
# made to fail.
other=$work/other-wine
mkdir -p "$other/bin"
printf '#!/bin/sh\necho "not the Wine named" >&2\nexit 1\n' >"$other/bin/wine"
chmod +x "$other/bin/wine"
ln -s wine "$other/bin/wineserver"
configure -S . -B build-other-wine "${toolchain[@]}" \
    -DEVENS_WINE=wine-stable -DEVENS_WINESERVER=wineserver-stable
cmake --build build-other-wine
PATH=$other/bin:$PATH ctest_all ctest --test-dir build-other-wine -R 'wine|no-arguments'
[ -f build-other-wine/wine/system.reg ]

# An emulator given on the command line is the one that runs the programs:
# for Windows, one that notes each program, then runs it as the toolchain
# would.
cat >"$work/emulator" <<END
#!/bin/sh
echo "\$@" >>"$work/emulated"
exec sh "$PWD/cmake/wine.sh" "$PWD/build-emulator" wine "\$@"
END
chmod +x "$work/emulator"
configure -S . -B build-emulator "${toolchain[@]}" -DCMAKE_CROSSCOMPILING_EMULATOR="$work/emulator"
cmake --build build-emulator
ctest_all ctest --test-dir build-emulator -R '^no-arguments$'
grep -q 'build-emulator/evens.exe$' "$work/emulated"

# Then the Windows build, as a Windows host's CMake runs it: beside the
# release, as this part is.
start=$SECONDS
bash .ci/windows-host.sh build-windows
echo "time: windows-host took $((SECONDS - start)) s"
