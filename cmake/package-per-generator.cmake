# CPack, per generator: the .deb installs under /opt/moddecoder (the layout
# keeps bin/ and plugins/ side by side); the archives hold the layout itself.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/opt/moddecoder")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_SOURCE_DATE_EPOCH}")
