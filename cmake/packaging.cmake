# The release packages, written by `cmake --build --preset P --target package`
# into build/<preset>/packages:
#   win32:  moddecoder-<version>-win32.zip        what a player's user unpacks
#           into the player's folder: plugins/ and nothing else (its README
#           and licences in plugins/moddll, under names of their own)
#           moddecoder-<version>-win32-tools.zip  modhost.exe and hostcore.dll
#           with their README and licences, all under bin/
#   native: moddecoder-<version>-linux-x86_64.tar.gz  the relocatable
#           `cmake --install` layout: bin/, plugins/, licenses/, README.txt
#           moddecoder_<version>_amd64.deb       the same files where Debian
#           puts them: bin/ and plugins/ side by side under
#           /usr/lib/<triplet>/moddecoder, /usr/bin/modhost a link to the
#           program there, the manual page, bash completion, copyright and
#           changelog; moddecoder-dbgsym_<version>_amd64.ddeb its debug
#           information, by build ID
# Every program and library in the packages is stripped.
# Install components: `plugin` (the three libraries, and on win32 their
# licences and the user's README), `tools` (modhost, hostcore, and on win32
# theirs), on Linux `notes` (README.txt and licenses/ of the relocatable
# layout) and `debian` (what only the .deb holds; not installed unless asked
# for by name).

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

set(MODULE_MAINTAINER "The moddecoder developers <developers@moddecoder.org>" CACHE STRING
  "Who maintains the packages, as \"Name <address>\": the .deb's Maintainer field and its copyright file's contact")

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

# The READMEs, each where notes_place puts its component's notes.
set(MODULE_DEB_RECOMMENDS "libsdl2-2.0-0, libsndfile1, libasound2")
string(REPLACE ", " " " MODULE_DEB_RECOMMENDS_LIST "${MODULE_DEB_RECOMMENDS}")
if(WIN32)
  set(readmes plugin README-win32 tools README-tools)
  set(readme_style WIN32)
else()
  set(readmes notes README-linux)
  set(readme_style UNIX)
endif()
while(readmes)
  list(POP_FRONT readmes component template)
  notes_place(${component} readme_place licence_place)
  # The texts name the licence folder and files as a Windows user types them.
  string(REPLACE "/" "\\" MODULE_LICENCE_FOLDER "${licence_place}")
  get_property(licence_names GLOBAL PROPERTY MODULE_LICENCES_${component})
  list(SORT licence_names)
  set(MODULE_LICENCE_FILES "")
  foreach(name ${licence_names})
    string(APPEND MODULE_LICENCE_FILES "  ${MODULE_LICENCE_FOLDER}\\${name}\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" MODULE_LICENCE_FILES "${MODULE_LICENCE_FILES}")
  set(readme "${CMAKE_BINARY_DIR}/packaging/${component}/README.txt")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/${template}.txt.in" "${readme}" @ONLY NEWLINE_STYLE ${readme_style})
  get_filename_component(readme_folder "${readme_place}" DIRECTORY)
  get_filename_component(readme_name "${readme_place}" NAME)
  if(NOT readme_folder)
    set(readme_folder .)
  endif()
  install(FILES "${readme}" DESTINATION "${readme_folder}" RENAME "${readme_name}" COMPONENT ${component})
endwhile()

if(NOT WIN32)
  include("${CMAKE_CURRENT_LIST_DIR}/packaging-debian.cmake")
endif()

set(CPACK_PACKAGE_NAME moddecoder)
set(CPACK_PACKAGE_VENDOR "The moddecoder developers")
set(CPACK_PACKAGE_CONTACT "${MODULE_MAINTAINER}")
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
# What each generator installs, read by package-per-generator.cmake: the
# build tree, the project, the component and the folder under the package's
# prefix it goes to.
set(CPACK_MODULE_BUILD_DIR "${CMAKE_BINARY_DIR}")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL plugin tools)
  set(CPACK_ARCHIVE_PLUGIN_FILE_NAME "moddecoder-${PROJECT_VERSION}-win32")
  set(CPACK_ARCHIVE_TOOLS_FILE_NAME "moddecoder-${PROJECT_VERSION}-win32-tools")
  set(CPACK_MODULE_STRIP_PE "${CMAKE_STRIP}")
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_PACKAGE_FILE_NAME "moddecoder-${PROJECT_VERSION}-linux-x86_64")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MODULE_MAINTAINER}")
  set(CPACK_MODULE_DEB_LAYOUT_DIR "/usr/lib/${MODULE_MULTIARCH}/moddecoder")
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The debug information goes into moddecoder-dbgsym, one file per build
  # ID under /usr/lib/debug/.build-id, where gdb finds it for the stripped
  # files of the .deb and of the tar.gz alike.
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  # modhost loads these by name when it needs them, not by linking, so
  # dpkg-shlibdeps cannot see them; without them it still works (no sound
  # output, its own WAV writer), hence recommended rather than depended on.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${MODULE_DEB_RECOMMENDS}")
  # hostcore is the package's own library, found beside modhost.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${STAGE_BIN}")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A decoder plug-in that plays and describes MOD, S3M, XM and IT modules,\nwith the host program modhost; libopenmpt plays the music.")
endif()
include(CPack)
