# The release packages, written by `cmake --build --preset P --target package`
# into build/<preset>/packages:
#   win32:  moddecoder-<version>-win32.zip        what a player's user unpacks
#           into the player's folder: plugins/, licenses/, README.txt
#           moddecoder-<version>-win32-tools.zip  modhost.exe and hostcore.dll
#           for people who test plug-ins and hosts
#   native: moddecoder-<version>-linux-x86_64.tar.gz  the `cmake --install`
#           layout with the licences
#           moddecoder_<version>_amd64.deb       the same under /opt/moddecoder,
#           depending on the Debian packages it links against
# Install components: `plugin` (the three libraries, their licences and the
# user's README) and `tools` (modhost, hostcore and theirs).

# Every time in the packages is the last commit's (or SOURCE_DATE_EPOCH when
# it is set), so that two builds of one commit give the same bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(MODULE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE MODULE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT MODULE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(MODULE_SOURCE_DATE_EPOCH 0)
  endif()
endif()

install_licence(FILE "${PROJECT_SOURCE_DIR}/LICENSE" AS moddecoder.txt COMPONENTS plugin tools)
# modhost is compiled with two header-only libraries, so their code is in it
# on both targets: CLI11 (the command line) and nlohmann-json (JSON output).
install_licence(FILE /usr/share/doc/libcli11-dev/copyright AS cli11.txt COMPONENTS tools)
install_licence(FILE /usr/share/doc/nlohmann-json3-dev/copyright AS nlohmann-json.txt COMPONENTS tools)
if(WIN32)
  # What the static link pulls into every shipped file (see the link maps in
  # build/win32/link-maps): libstdc++ and libgcc (GPL with the GCC Runtime
  # Library Exception), and mingw-w64's CRT start-up code and winpthreads.
  # tests/package/check-packages.sh holds the packages to these licences.
  install_licence(FILE /usr/share/doc/gcc-mingw-w64-base/copyright AS gcc-runtime.txt COMPONENTS plugin tools)
  install_licence(FILE /usr/share/doc/mingw-w64-i686-dev/copyright AS mingw-w64-runtime.txt COMPONENTS plugin tools)
endif()

set(readme_in "${PROJECT_SOURCE_DIR}/packaging/README-linux.txt.in")
set(readme_style UNIX)
if(WIN32)
  set(readme_in "${PROJECT_SOURCE_DIR}/packaging/README-win32.txt.in")
  set(readme_style WIN32)
  configure_file("${PROJECT_SOURCE_DIR}/packaging/README-tools.txt.in" "${CMAKE_BINARY_DIR}/packaging/tools/README.txt"
    @ONLY NEWLINE_STYLE WIN32)
  install(FILES "${CMAKE_BINARY_DIR}/packaging/tools/README.txt" DESTINATION . COMPONENT tools)
endif()
configure_file("${readme_in}" "${CMAKE_BINARY_DIR}/packaging/README.txt" @ONLY NEWLINE_STYLE ${readme_style})
install(FILES "${CMAKE_BINARY_DIR}/packaging/README.txt" DESTINATION . COMPONENT plugin)

set(CPACK_PACKAGE_NAME moddecoder)
set(CPACK_PACKAGE_VENDOR "The moddecoder developers")
set(CPACK_PACKAGE_CONTACT "The moddecoder developers <moddecoder@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MOD/S3M/XM/IT decoder plug-in: plays and describes tracker modules")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_SOURCE_DATE_EPOCH "${MODULE_SOURCE_DATE_EPOCH}")
# Before archiving: every file and folder gets that time and a fixed mode.
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/package-normalize-tree.cmake")
# After: the zips' members in name order, without extra time fields.
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/package-normalize-archives.cmake")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/package-per-generator.cmake")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL plugin tools)
  set(CPACK_ARCHIVE_PLUGIN_FILE_NAME "moddecoder-${PROJECT_VERSION}-win32")
  set(CPACK_ARCHIVE_TOOLS_FILE_NAME "moddecoder-${PROJECT_VERSION}-win32-tools")
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_PACKAGE_FILE_NAME "moddecoder-${PROJECT_VERSION}-linux-x86_64")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # modhost loads these by name when it needs them, not by linking, so
  # dpkg-shlibdeps cannot see them; without them it still works (no sound
  # output, its own WAV writer), hence recommended rather than depended on.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0, libsndfile1, libasound2")
  # hostcore is the package's own library, found beside modhost.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${STAGE_BIN}")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A decoder plug-in that plays and describes MOD, S3M, XM and IT modules,\nwith the host program modhost; libopenmpt plays the music.")
endif()
include(CPack)
