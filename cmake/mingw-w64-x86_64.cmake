# Cross-compiles for 64-bit Windows with MinGW-w64, and runs what it builds
# under Wine, so that CTest tests the Windows program on Linux.
set(EVENS_TARGET windows)
include(${CMAKE_CURRENT_LIST_DIR}/target.cmake)
set(CMAKE_SYSTEM_NAME ${target_system})
set(CMAKE_SYSTEM_PROCESSOR ${target_processor})
set(CMAKE_CXX_COMPILER ${target_compiler}-g++)
set(CMAKE_RC_COMPILER ${target_compiler}-windres)

# Wine runs what the build makes, a Wine of the build's own, as
# cmake/wine.sh starts it (EVENS_WINE_AT, to which a command of Wine's is
# added). Another Wine is named with both its programs, e.g.
# -DEVENS_WINE=wine-stable -DEVENS_WINESERVER=wineserver-stable.
set(EVENS_WINE ${target_emulator} CACHE STRING "The Wine that runs the programs that this build makes")
set(EVENS_WINESERVER wineserver CACHE STRING "The server of that Wine, which the tests wait for")
set(EVENS_WINE_AT sh ${CMAKE_CURRENT_LIST_DIR}/wine.sh ${CMAKE_BINARY_DIR})
set(CMAKE_CROSSCOMPILING_EMULATOR ${EVENS_WINE_AT} ${EVENS_WINE})
