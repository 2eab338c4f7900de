# Run by CPack after it has packed: packs the same folder again with tools
# whose output depends on nothing but the files, their modes and dates
# (which cmake/pack-prepare.cmake has set). Entries go in name order, owned
# by 0:0. CPack then copies each package out and writes its checksum. An
# RPM package, which rpmbuild makes so already, stays as it is.
include(${CMAKE_CURRENT_LIST_DIR}/pack-failed.cmake)
if(CPACK_GENERATOR STREQUAL "External")
  return()
endif()
set(folder ${CPACK_TEMPORARY_DIRECTORY})
get_filename_component(name ${folder} NAME)
set(date "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(date --mtime=@$ENV{SOURCE_DATE_EPOCH})
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE ${package})
  if(CPACK_GENERATOR STREQUAL "TGZ")
    execute_process(
      COMMAND tar --create --file=- --format=gnu --sort=name --owner=0 --group=0
        --numeric-owner ${date} ${name}
      COMMAND gzip -n
      WORKING_DIRECTORY ${folder}/.. OUTPUT_FILE ${package} RESULTS_VARIABLE statuses)
  elseif(CPACK_GENERATOR STREQUAL "ZIP")
    # Zip stores local times: in UTC they are the same everywhere. -X leaves
    # out the owner's uid and gid.
    file(GLOB_RECURSE files RELATIVE ${folder}/.. ${folder}/*)
    list(SORT files)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 zip -q -X ${package} ${files}
      WORKING_DIRECTORY ${folder}/.. RESULTS_VARIABLE statuses)
  else()
    # The files that CPack installed, with the control files it wrote, in
    # the layout that dpkg-deb builds from; dpkg-deb dates the package's own
    # members SOURCE_DATE_EPOCH.
    set(root ${folder}/../deb)
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root}/DEBIAN)
    file(RENAME ${folder}/usr ${root}/usr)
    file(COPY ${folder}/md5sums DESTINATION ${root}/DEBIAN)
    # CPack counts the blocks that the files take on this filesystem; dpkg
    # counts each file's size in KiB, rounded up, and 1 for each folder.
    file(GLOB_RECURSE entries LIST_DIRECTORIES true ${root}/usr/*)
    set(size 1)
    foreach(entry IN LISTS entries ${root}/usr)
      set(kib 1)
      if(NOT IS_DIRECTORY ${entry})
        file(SIZE ${entry} bytes)
        math(EXPR kib "(${bytes} + 1023) / 1024")
      endif()
      math(EXPR size "${size} + ${kib}")
    endforeach()
    file(READ ${folder}/control control)
    string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${size}" control "${control}")
    file(WRITE ${root}/DEBIAN/control "${control}")
    file(CHMOD ${root}/DEBIAN/control ${root}/DEBIAN/md5sums
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(CHMOD ${root} ${root}/DEBIAN PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
      execute_process(COMMAND touch -h -d @$ENV{SOURCE_DATE_EPOCH} ${root} ${root}/DEBIAN
        ${root}/DEBIAN/control ${root}/DEBIAN/md5sums)
    endif()
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -z9 --build ${root} ${package}
      OUTPUT_QUIET RESULTS_VARIABLE statuses)
  endif()
  if(NOT statuses MATCHES "^0(;0)*$")
    pack_failed("Packing ${package} failed; the tools' statuses: ${statuses}")
  endif()
endforeach()
