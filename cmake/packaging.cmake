# Release archives: the install tree in one folder named after the archive,
# with the README, the licence and the notices of the C runtime linked into
# the program (set by cmake/toolchain.cmake, or MinGW-w64's) on top. For a
# Linux target of cmake/targets.txt, a Debian package and an RPM package too.
if(MINGW)
  set(EVENS_NOTICES ${CMAKE_CURRENT_SOURCE_DIR}/doc/notices-mingw-w64.txt)
endif()
install(FILES README.md LICENSE DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
if(DEFINED EVENS_NOTICES)
  install(FILES ${EVENS_NOTICES} DESTINATION . RENAME THIRD-PARTY-NOTICES.txt
    COMPONENT archive EXCLUDE_FROM_ALL)
endif()

string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
string(REPLACE "amd64" "x86_64" CPACK_SYSTEM_NAME "${CPACK_SYSTEM_NAME}")
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(artefacts ${CPACK_PACKAGE_FILE_NAME}.zip)
else()
  set(CPACK_GENERATOR TGZ)
  set(artefacts ${CPACK_PACKAGE_FILE_NAME}.tar.gz)
endif()
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/pack-prepare.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/pack-canonical.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-contents.cmake)
# What an archive holds, as components of this build; a package's are set
# in its place by cmake/package-contents.cmake.
set(build "${CMAKE_BINARY_DIR};${PROJECT_NAME}")
set(CPACK_INSTALL_CMAKE_PROJECTS "${build};program;/" "${build};manual;/" "${build};archive;/")
# Whoever publishes the packages names themselves.
set(EVENS_MAINTAINER "The evens developers <evens@example.org>" CACHE STRING
  "Who publishes the packages: the Debian package's Maintainer, the RPM package's Packager")
set(CPACK_EVENS_MAINTAINER ${EVENS_MAINTAINER})
# After the synopsis, which is project()'s DESCRIPTION.
string(JOIN "\n" CPACK_EVENS_DESCRIPTION
  "evens writes the first thirty positive even numbers, 2 to 60, to standard"
  "output, one per line, each followed by one space. It reads nothing: no"
  "arguments, no standard input, no environment, no files. Its exit status"
  "says whether the whole listing was written.")

if(EVENS_DEB_ARCHITECTURE)
  list(APPEND CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME ${PROJECT_NAME}_${PROJECT_VERSION}_${EVENS_DEB_ARCHITECTURE}.deb)
  list(APPEND artefacts ${CPACK_DEBIAN_FILE_NAME})
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${EVENS_DEB_ARCHITECTURE})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${EVENS_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_EVENS_DESCRIPTION})
  set(CPACK_EVENS_DEB_PROJECTS "${build};program;/" "${build};manual;/" "${build};deb;/")
  # The licence's text as Debian's copyright format writes it: from the
  # line after the copyright on, each line indented, blank ones as " .".
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE license)
  string(REGEX REPLACE "^.*Copyright[^\n]*\n\n" "" license "${license}")
  string(REGEX REPLACE "\n+$" "" license "${license}")
  string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " license " ${license}")
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})
  configure_file(${PROJECT_SOURCE_DIR}/doc/copyright.in copyright @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${doc}
    COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${PROJECT_NAME}
    COMPONENT deb EXCLUDE_FROM_ALL)
endif()

if(EVENS_RPM_ARCHITECTURE)
  # Made by cmake/pack-rpm.cmake with rpmbuild, which CPack's External
  # generator runs once it has installed what the package holds.
  list(APPEND CPACK_GENERATOR External)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/pack-rpm.cmake)
  set(CPACK_EVENS_RPM_ARCHITECTURE ${EVENS_RPM_ARCHITECTURE})
  set(CPACK_EVENS_RPM_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-1.${EVENS_RPM_ARCHITECTURE}.rpm)
  list(APPEND artefacts ${CPACK_EVENS_RPM_FILE_NAME})
  set(CPACK_EVENS_RPM_URL ${PROJECT_HOMEPAGE_URL})
  set(CPACK_EVENS_RPM_PACKAGE ${PROJECT_SOURCE_DIR}/doc/rpm-package.in)
  set(CPACK_EVENS_RPM_PROJECTS "${build};program;/" "${build};manual;/" "${build};rpm;/")
  set(licenses ${CMAKE_INSTALL_DATAROOTDIR}/licenses/${PROJECT_NAME})
  install(FILES LICENSE DESTINATION ${licenses} COMPONENT rpm EXCLUDE_FROM_ALL)
  install(FILES ${EVENS_NOTICES} DESTINATION ${licenses} RENAME THIRD-PARTY-NOTICES.txt
    COMPONENT rpm EXCLUDE_FROM_ALL)
endif()

# What CI and the release gather from this build; what a failed packing removes.
set(CPACK_EVENS_ARTEFACTS ${artefacts})
list(JOIN artefacts "\n" artefacts)
file(WRITE ${CMAKE_BINARY_DIR}/artefacts.txt "${artefacts}\n")
include(CPack)
# No package_source: it would pack whatever lies in the source folder, build
# folders included. A source archive is `git archive`.
file(REMOVE ${CMAKE_BINARY_DIR}/CPackSourceConfig.cmake)
