# Read by CPack for each generator: a Debian or RPM package installs to /usr,
# and holds the program and the files that its system asks for instead of
# the archive's.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_EVENS_DEB_PROJECTS})
elseif(CPACK_GENERATOR STREQUAL "External")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_EVENS_RPM_PROJECTS})
endif()
