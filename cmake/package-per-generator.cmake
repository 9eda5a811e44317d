# CPack, per generator: what each package installs, and where.  The tar.gz
# holds the relocatable layout (bin/, plugins/, licenses/, README.txt); the
# .deb holds bin/ and plugins/ under /usr/lib/<triplet>/moddecoder and its
# own files (component `debian`) under /usr; the zips are per component.
# Programs and libraries are stripped: the tar.gz's by CPack, the .deb's by
# CPack as it moves their debug information into the -dbgsym package, the
# zips' by package-normalize-tree.cmake.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Each component's folder below is the whole path in the package.
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CPACK_MODULE_BUILD_DIR};moddecoder;plugin;${CPACK_MODULE_DEB_LAYOUT_DIR}"
    "${CPACK_MODULE_BUILD_DIR};moddecoder;tools;${CPACK_MODULE_DEB_LAYOUT_DIR}"
    "${CPACK_MODULE_BUILD_DIR};moddecoder;debian;/usr")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CPACK_MODULE_BUILD_DIR};moddecoder;plugin;/"
    "${CPACK_MODULE_BUILD_DIR};moddecoder;tools;/"
    "${CPACK_MODULE_BUILD_DIR};moddecoder;notes;/")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_SOURCE_DATE_EPOCH}")
