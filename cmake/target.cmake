# Reads the row of cmake/targets.txt that EVENS_TARGET names into the
# variables target_system, target_processor, target_compiler, target_musl,
# target_deb, target_emulator and target_packages (a list), each empty where
# the row has "-". Included by the toolchain files.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/targets.txt rows REGEX "^${EVENS_TARGET} ")
if(NOT rows MATCHES "^[^ ]+ +([^ ]+) +([^ ]+) +([^ ]+) +([^ ]+) +([^ ]+) +([^ ]+) +(.+)$")
  message(FATAL_ERROR "cmake/targets.txt has no target named \"${EVENS_TARGET}\".")
endif()
set(i 1)
foreach(column system processor compiler musl deb emulator packages)
  set(target_${column} "${CMAKE_MATCH_${i}}")
  if(target_${column} STREQUAL "-")
    set(target_${column} "")
  endif()
  math(EXPR i "${i} + 1")
endforeach()
separate_arguments(target_packages UNIX_COMMAND "${target_packages}")
