# The README's test command, then builds with GCC, with Clang and for
# Windows under Wine, warnings treated as errors; then builds as packagers
# and parent projects make them, and with another Wine.
clang-format --dry-run --Werror src/*.cpp bench/*.cpp

echo "== The README's test command"
cmake -S . -B build && cmake --build build && ctest --test-dir build --output-on-failure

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
# that runs: it makes its prefix where it was told.
other=$work/other-wine
mkdir "$other"
configure -S . -B build-other-wine "${toolchain[@]}" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="env;WINEPREFIX=$other/wine;TMPDIR=$other;WINEDLLOVERRIDES=winemenubuilder.exe=d;WINEDEBUG=-all;wine-stable"
cmake --build build-other-wine
ctest_all ctest --test-dir build-other-wine -R 'wine|no-arguments'
[ -f "$other/wine/system.reg" ]
