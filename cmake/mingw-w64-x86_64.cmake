# Cross-compiles for 64-bit Windows with MinGW-w64, and runs what it builds
# under Wine, so that CTest tests the Windows program on Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Wine keeps its prefix and its server's files in the build tree and adds no
# menu entries, so that tests touch nothing outside it; and it is silenced, so
# that its diagnostics never pass for the program's output. A cache entry, so
# that -DCMAKE_CROSSCOMPILING_EMULATOR=... can name another Wine instead.
set(CMAKE_CROSSCOMPILING_EMULATOR
  env WINEPREFIX=${CMAKE_BINARY_DIR}/wine TMPDIR=${CMAKE_BINARY_DIR}
  WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d WINEDEBUG=-all wine
  CACHE STRING "The command that runs the Windows programs that this build makes")
