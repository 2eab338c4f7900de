# Run by CPack after it has packed: packs the same folder again, so that the
# archive is the same byte for byte whoever makes it, on whatever filesystem,
# under whatever umask and time zone. Entries go in name order, owned by 0:0,
# folders and programs with mode 755 and other files 644, all dated
# SOURCE_DATE_EPOCH when it is set. CPack then copies the archive out and
# writes its checksum.
foreach(tool tar gzip zip)
  find_program(${tool} ${tool})
  if(NOT ${tool})
    message(FATAL_ERROR "Packing needs GNU tar, gzip and zip; ${tool} is not found.")
  endif()
endforeach()

set(folder ${CPACK_PACKAGE_FILE_NAME})
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${CPACK_TOPLEVEL_DIRECTORY}
  ${CPACK_TOPLEVEL_DIRECTORY}/${folder}/*)
list(APPEND entries ${folder})
list(SORT entries)
set(files "")
foreach(entry IN LISTS entries)
  set(path ${CPACK_TOPLEVEL_DIRECTORY}/${entry})
  if(IS_DIRECTORY ${path})
    set(executable ON)
  else()
    list(APPEND files ${entry})
    # A program is what the install made executable by its owner.
    execute_process(COMMAND test -x ${path} RESULT_VARIABLE executable)
    string(COMPARE EQUAL "${executable}" 0 executable)
  endif()
  set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(executable)
    list(APPEND mode OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  endif()
  file(CHMOD ${path} PERMISSIONS ${mode})
endforeach()

set(date "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(date --mtime=@$ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND touch -h -d @$ENV{SOURCE_DATE_EPOCH} ${entries}
    WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
endif()

foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE ${archive})
  if(archive MATCHES "\\.tar\\.gz$")
    execute_process(
      COMMAND ${tar} --create --file=- --format=gnu --sort=name --owner=0 --group=0
        --numeric-owner ${date} ${folder}
      COMMAND ${gzip} -n
      WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY}
      OUTPUT_FILE ${archive} COMMAND_ERROR_IS_FATAL ANY)
  elseif(archive MATCHES "\\.zip$")
    # Zip stores local times: in UTC they are the same everywhere. -X leaves
    # out the owner's uid and gid.
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${zip} -q -X ${archive} ${files}
      WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
  else()
    message(FATAL_ERROR "No canonical form is known for ${archive}.")
  endif()
endforeach()
