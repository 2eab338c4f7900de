# Links the program statically against musl rather than glibc, for the Linux
# target of cmake/targets.txt that EVENS_TARGET names (x86-64 when unset),
# with Debian's packages: the compiler reads musl's specs file, which points
# it at musl's headers, start files and library. Programs for another
# processor run under the target's emulator, so that CTest tests them here.
if(NOT EVENS_TARGET)
  set(EVENS_TARGET linux)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/target.cmake)
# The checks that project() compiles read this file again, and need the target.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EVENS_TARGET)

set(CMAKE_SYSTEM_NAME ${target_system})
set(CMAKE_SYSTEM_PROCESSOR ${target_processor})
set(musl_specs /usr/lib/${target_musl}/musl-gcc.specs)
find_program(musl_cxx ${target_compiler}-g++)
if(NOT musl_cxx OR NOT EXISTS ${musl_specs})
  list(JOIN target_packages " " packages)
  set(install "sudo apt-get install ${packages}")
  if(packages MATCHES ":")
    set(install "sudo dpkg --add-architecture ${target_deb} && sudo apt-get update && ${install}")
  endif()
  message(FATAL_ERROR "Linking against musl for ${target_processor} needs "
    "${target_compiler}-g++ and ${musl_specs}. On Debian or Ubuntu: ${install}")
endif()
set(CMAKE_CXX_COMPILER ${musl_cxx})
set(CMAKE_CXX_FLAGS_INIT "-specs=${musl_specs}")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
if(target_emulator)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${target_emulator}
    CACHE STRING "The command that runs the programs that this build makes")
endif()

# Read by the project: the program is static, musl's notice goes with it, and
# its Debian package is for this architecture.
set(EVENS_MUSL ON)
set(EVENS_NOTICES ${CMAKE_CURRENT_LIST_DIR}/../doc/notices-musl.txt)
set(EVENS_DEB_ARCHITECTURE ${target_deb})
