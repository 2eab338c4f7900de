# Read by CPack for each generator: a Debian package installs to /usr, and
# holds the program and the files that Debian asks for instead of the
# archive's.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_EVENS_DEB_PROJECTS})
endif()
