# pack_failed(MESSAGE): stops packing with MESSAGE, and first removes every
# package of the build and its checksum, those made before this one and
# this one too, so that nothing is left that could pass for the release.
# CPack copies out no package that is gone, and writes no checksum for it.
macro(pack_failed message)
  foreach(package IN LISTS CPACK_PACKAGE_FILES CPACK_EVENS_ARTEFACTS)
    get_filename_component(name ${package} NAME)
    file(REMOVE ${package} ${CPACK_PACKAGE_DIRECTORY}/${name}
      ${CPACK_PACKAGE_DIRECTORY}/${name}.sha256)
  endforeach()
  message(FATAL_ERROR "${message}")
endmacro()
