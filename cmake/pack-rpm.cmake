# Run by CPack's External generator once it has installed what the RPM
# package holds, and cmake/pack-prepare.cmake has set its modes and dates:
# makes the package with rpmbuild from doc/rpm-package.in, for the target's
# RPM architecture. The package depends on nothing but the files and
# SOURCE_DATE_EPOCH: rpmbuild dates it and clamps its files' dates to it,
# names a fixed build host, and leaves the program, stripped when it was
# linked, to itself.
include(${CMAKE_CURRENT_LIST_DIR}/pack-failed.cmake)
set(top ${CPACK_TOPLEVEL_DIRECTORY}/rpmbuild)
file(REMOVE_RECURSE ${top})
file(MAKE_DIRECTORY ${top})
set(name ${CPACK_PACKAGE_NAME})
set(version ${CPACK_PACKAGE_VERSION})
set(summary ${CPACK_PACKAGE_DESCRIPTION_SUMMARY})
set(description ${CPACK_EVENS_DESCRIPTION})
set(url ${CPACK_EVENS_RPM_URL})
set(packager ${CPACK_EVENS_MAINTAINER})
set(stage ${CPACK_TEMPORARY_DIRECTORY})
# Dated SOURCE_DATE_EPOCH when it is set, as string(TIMESTAMP) does.
string(TIMESTAMP date "%a %b %d %Y" UTC)
configure_file(${CPACK_EVENS_RPM_PACKAGE} ${top}/rpm-package @ONLY)
execute_process(
  COMMAND rpmbuild -bb --target ${CPACK_EVENS_RPM_ARCHITECTURE}
    --define "_topdir ${top}" --define "_rpmdir ${top}"
    --define "_build_name_fmt ${CPACK_EVENS_RPM_FILE_NAME}" ${top}/rpm-package
  OUTPUT_FILE ${top}/log ERROR_FILE ${top}/log RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(READ ${top}/log log)
  pack_failed("rpmbuild failed (${status}):\n${log}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${top}/${CPACK_EVENS_RPM_FILE_NAME})
