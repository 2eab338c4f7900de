# Run by CPack once it has installed what a package holds, before it packs:
# checks that packing can be done, then sets every mode and date so that
# the package is the same byte for byte whoever makes it, under whatever
# umask: folders and programs 755, other files 644, all dated
# SOURCE_DATE_EPOCH when it is set. A Debian or RPM package gets its manual
# page compressed, and a Debian package a changelog, as Debian's policy asks.
include(${CMAKE_CURRENT_LIST_DIR}/pack-failed.cmake)
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT epoch MATCHES "^[0-9]+$")
  pack_failed("SOURCE_DATE_EPOCH is \"${epoch}\", which is not a date: set it to \
a whole number of seconds since 1970, such as `git log -1 --format=%ct` prints, or unset it.")
endif()

if(CPACK_GENERATOR STREQUAL "TGZ")
  set(tools tar gzip)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  set(tools zip)
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(tools dpkg-deb gzip)
elseif(CPACK_GENERATOR STREQUAL "External")
  set(tools rpmbuild gzip)
else()
  pack_failed("No canonical form is known for ${CPACK_GENERATOR} packages.")
endif()
foreach(tool IN LISTS tools)
  find_program(${tool} ${tool})
  if(NOT ${tool})
    list(JOIN tools " and " needs)
    pack_failed("Making a ${CPACK_GENERATOR} package needs ${needs}; ${tool} is not installed.")
  endif()
endforeach()

set(stage ${CPACK_TEMPORARY_DIRECTORY})
if(CPACK_GENERATOR MATCHES "^(DEB|External)$")
  file(GLOB pages ${stage}/usr/share/man/man*/*)
  set(changelog "")
  if(CPACK_GENERATOR STREQUAL "DEB")
    # Dated SOURCE_DATE_EPOCH when it is set, as string(TIMESTAMP) does.
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    set(changelog ${stage}/usr/share/doc/${CPACK_PACKAGE_NAME}/changelog)
    file(WRITE ${changelog} "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}
")
  endif()
  foreach(file IN LISTS pages changelog)
    execute_process(COMMAND ${gzip} -9 -n ${file} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      pack_failed("Compressing ${file} failed: ${status}")
    endif()
  endforeach()
endif()

file(GLOB_RECURSE entries LIST_DIRECTORIES true ${stage}/*)
list(APPEND entries ${stage})
foreach(entry IN LISTS entries)
  set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # A program is what the install made executable by its owner.
  execute_process(COMMAND test -x ${entry} RESULT_VARIABLE executable)
  if(executable EQUAL 0)
    list(APPEND mode OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  endif()
  file(CHMOD ${entry} PERMISSIONS ${mode})
endforeach()
if(NOT epoch STREQUAL "")
  execute_process(COMMAND touch -h -d @${epoch} ${entries} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    pack_failed("Dating the files failed: ${status}")
  endif()
endif()
