# The toolchain of every release target: builds for the row of
# cmake/targets.txt that EVENS_TARGET names, e.g.
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain.cmake -DEVENS_TARGET=linux-armv6
# A Linux program is linked statically against musl, with Debian's packages:
# the compiler reads musl's specs file, which points it at musl's headers,
# start files and library. A Windows program is built with MinGW-w64. A
# program for another processor or system runs under the row's emulator,
# so that CTest tests it here; one given with -DCMAKE_CROSSCOMPILING_EMULATOR
# runs instead.
set(table ${CMAKE_CURRENT_LIST_DIR}/targets.txt)
file(STRINGS ${table} rows REGEX "^[^# ]")
list(POP_FRONT rows header)
string(REGEX REPLACE " +" ";" header "${header}")
set(row "")
set(names "")
foreach(line IN LISTS rows)
  string(REGEX REPLACE " .*" "" name "${line}")
  list(APPEND names ${name})
  if(name STREQUAL "${EVENS_TARGET}")
    set(row "${line}")
  endif()
endforeach()
if(row STREQUAL "")
  list(JOIN names ", " names)
  message(FATAL_ERROR "Set EVENS_TARGET to a target of cmake/targets.txt, one of: ${names}.")
endif()
# The checks that project() compiles read this file again, and need the target.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EVENS_TARGET)
# Each column by the name that the header gives it; the last holds the rest.
string(REGEX REPLACE " +" ";" row "${row}")
list(LENGTH header columns)
math(EXPR last "${columns} - 1")
foreach(i RANGE ${last})
  list(GET header ${i} column)
  if(i EQUAL last)
    list(SUBLIST row ${i} -1 target_${column})
  else()
    list(GET row ${i} target_${column})
  endif()
  if(target_${column} STREQUAL "-")
    set(target_${column} "")
  endif()
endforeach()

set(CMAKE_SYSTEM_NAME ${target_system})
set(CMAKE_SYSTEM_PROCESSOR ${target_processor})
find_program(EVENS_CXX ${target_compiler}-g++)
mark_as_advanced(EVENS_CXX)
# The emulator plays the oldest processor that the target serves; the tests
# run again under each of the others, EVENS_CPUS, with EVENS_CPU_EMULATOR.
set(emulator ${target_emulator})
string(REPLACE "," ";" cpus "${target_cpu}")
if(cpus)
  list(POP_FRONT cpus cpu)
  list(APPEND emulator -cpu ${cpu})
endif()

if(target_system STREQUAL "Linux")
  set(specs /usr/lib/${target_musl}/musl-gcc.specs)
  if(NOT EVENS_CXX OR NOT EXISTS ${specs})
    list(JOIN target_packages " " packages)
    set(install "sudo apt-get install ${packages}")
    if(packages MATCHES ":([a-z0-9]+)")
      set(install "sudo dpkg --add-architecture ${CMAKE_MATCH_1} && sudo apt-get update && ${install}")
    endif()
    message(FATAL_ERROR "Linking against musl for ${target_processor} needs "
      "${target_compiler}-g++ and ${specs}. On Debian or Ubuntu: ${install}")
  endif()
  # Small and quick to start: only the code that is used, no unwind tables
  # (nothing is thrown), no build ID, code and read-only data in one segment,
  # and no RELRO, which musl's static start-up never write-protects: its page
  # alignment would only cost the file some 3 KB of padding. The data segment
  # is aligned as if pages were 64 bytes, which saves as much again; the most
  # that a page may be, which the loader needs, stays as it is.
  set(CMAKE_CXX_FLAGS_INIT "-specs=${specs} -ffunction-sections -fdata-sections \
-fno-asynchronous-unwind-tables -fno-unwind-tables")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections -Wl,--build-id=none \
-Wl,-z,noseparate-code -Wl,-z,norelro -Wl,-z,common-page-size=64")
  # Read by the project: the program is static, and musl's notice goes with it.
  set(EVENS_MUSL ON)
  set(EVENS_NOTICES ${CMAKE_CURRENT_LIST_DIR}/../packaging/notices-musl.txt)
else()
  if(NOT EVENS_CXX)
    list(JOIN target_packages " " packages)
    message(FATAL_ERROR "Building for ${target_system} needs ${target_compiler}-g++. "
      "On Debian or Ubuntu: sudo apt-get install --no-install-recommends ${packages}")
  endif()
  set(CMAKE_RC_COMPILER ${target_compiler}-windres)
  # windres runs the preprocessor through the shell, which would take a $,
  # a backquote or a backslash in the source's path for its own; with a
  # temporary file it runs it directly, but leaves two empty files in TMPDIR.
  if(CMAKE_BINARY_DIR MATCHES "[$`\\\\]")
    set(CMAKE_RC_FLAGS_INIT --use-temp-file)
  endif()
  # Wine runs what the build makes, a Wine of the build's own, as
  # cmake/wine.sh starts it (EVENS_WINE_AT, to which a command of Wine's is
  # added). Another Wine is named with both its programs, e.g.
  # -DEVENS_WINE=wine-stable -DEVENS_WINESERVER=wineserver-stable.
  set(EVENS_WINE ${target_emulator} CACHE STRING "The Wine that runs the programs that this build makes")
  set(EVENS_WINESERVER wineserver CACHE STRING "The server of that Wine, which the tests start and stop")
  set(EVENS_WINE_AT sh ${CMAKE_CURRENT_LIST_DIR}/wine.sh ${CMAKE_BINARY_DIR})
  set(emulator ${EVENS_WINE_AT} ${EVENS_WINE})
endif()
set(CMAKE_CXX_COMPILER ${EVENS_CXX})
if(emulator)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${emulator}"
    CACHE STRING "The command that runs the programs that this build makes")
  # An emulator of one's own runs the tests instead, and only it.
  if(CMAKE_CROSSCOMPILING_EMULATOR STREQUAL "${emulator}" AND cpus)
    set(EVENS_CPUS ${cpus})
    set(EVENS_CPU_EMULATOR ${target_emulator})
  endif()
endif()
