# Release archives: the install tree in one folder named after the archive,
# with the README, the licence and the notices of the C runtime linked into
# the program (set by cmake/linux-musl.cmake, or MinGW-w64's) on top. For a
# Linux target of cmake/targets.txt, a Debian package too.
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
# What an archive holds, as components of this build; a Debian package's
# are set in its place by cmake/package-contents.cmake.
set(build "${CMAKE_BINARY_DIR};${PROJECT_NAME}")
set(CPACK_INSTALL_CMAKE_PROJECTS "${build};program;/" "${build};manual;/" "${build};archive;/")

if(EVENS_DEB_ARCHITECTURE)
  # Whoever publishes the packages names themselves.
  set(EVENS_DEB_MAINTAINER "The evens developers <evens@example.org>" CACHE STRING
    "The Maintainer field of the Debian package: whoever publishes it")
  list(APPEND CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME ${PROJECT_NAME}_${PROJECT_VERSION}_${EVENS_DEB_ARCHITECTURE}.deb)
  list(APPEND artefacts ${CPACK_DEBIAN_FILE_NAME})
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${EVENS_DEB_ARCHITECTURE})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${EVENS_DEB_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # After the synopsis, which CPack takes from project()'s DESCRIPTION.
  string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "evens writes the first thirty positive even numbers, 2 to 60, to standard"
    "output, one per line, each followed by one space. It reads nothing: no"
    "arguments, no standard input, no environment, no files. Its exit status"
    "says whether the whole listing was written.")
  set(CPACK_EVENS_DEB_PROJECTS "${build};program;/" "${build};deb;/")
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
  # The manual page again, for cmake/pack-prepare.cmake to compress.
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/evens.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${PROJECT_NAME}
    COMPONENT deb EXCLUDE_FROM_ALL)
endif()

# What CI and the release gather from this build; what a failed packing removes.
set(CPACK_EVENS_ARTEFACTS ${artefacts})
list(JOIN artefacts "\n" artefacts)
file(WRITE ${CMAKE_BINARY_DIR}/artefacts.txt "${artefacts}\n")
include(CPack)
# No package_source: it would pack whatever lies in the source folder, build
# folders included. A source archive is `git archive`.
file(REMOVE ${CMAKE_BINARY_DIR}/CPackSourceConfig.cmake)
