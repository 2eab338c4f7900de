# Links the program statically against musl rather than glibc, with Debian's
# musl packages: the compiler reads musl's specs file, which points it at
# musl's headers, start files and library. Included by the toolchain files
# for each processor, which set CMAKE_SYSTEM_PROCESSOR, musl_compiler and
# musl_packages.
set(CMAKE_SYSTEM_NAME Linux)
set(musl_specs /usr/lib/${CMAKE_SYSTEM_PROCESSOR}-linux-musl/musl-gcc.specs)
find_program(musl_cxx ${musl_compiler})
if(NOT musl_cxx OR NOT EXISTS ${musl_specs})
  message(FATAL_ERROR "Linking against musl for ${CMAKE_SYSTEM_PROCESSOR} needs "
    "${musl_compiler} and ${musl_specs}. On Debian or Ubuntu: ${musl_packages}")
endif()
set(CMAKE_CXX_COMPILER ${musl_cxx})
set(CMAKE_CXX_FLAGS_INIT "-specs=${musl_specs}")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Read by the project: the program is static, and musl's notice goes with it.
set(EVENS_MUSL ON)
set(EVENS_NOTICES ${CMAKE_CURRENT_LIST_DIR}/../doc/notices-musl.txt)
