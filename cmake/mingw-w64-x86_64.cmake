# Cross-compiles for 64-bit Windows with MinGW-w64, and runs what it builds
# under Wine, so that CTest tests the Windows program on Linux.
set(EVENS_TARGET windows)
include(${CMAKE_CURRENT_LIST_DIR}/target.cmake)
set(CMAKE_SYSTEM_NAME ${target_system})
set(CMAKE_SYSTEM_PROCESSOR ${target_processor})
set(CMAKE_CXX_COMPILER ${target_compiler}-g++)
set(CMAKE_RC_COMPILER ${target_compiler}-windres)

# Wine keeps its prefix and its server's files in the build tree and adds no
# menu entries, so that tests touch nothing outside it; and it is silenced, so
# that its diagnostics never pass for the program's output. A cache entry, so
# that -DCMAKE_CROSSCOMPILING_EMULATOR=... can name another Wine instead.
set(CMAKE_CROSSCOMPILING_EMULATOR
  env WINEPREFIX=${CMAKE_BINARY_DIR}/wine TMPDIR=${CMAKE_BINARY_DIR}
  WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d WINEDEBUG=-all ${target_emulator}
  CACHE STRING "The command that runs the Windows programs that this build makes")
