# Places a built library or program in the staged layout and installs it to
# the same place under the prefix.  FOLDER: bin, plugins or plugins/moddll.
# What goes under plugins/ is the `plugin` install component (what a player's
# user installs), bin/ is `tools` (the host stand-ins).
function(stage_target target folder)
  set(dir "${STAGE_DIR}/${folder}")
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${dir}"
    LIBRARY_OUTPUT_DIRECTORY "${dir}"
    ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib")
  # Linux: a staged file finds hostcore in <stage>/bin (and the libraries
  # find each other by full path).  The staged layout is the installed one,
  # so it is linked with the run path it is installed with: installing
  # changes none of its bytes and no build folder is left in it.
  if(NOT WIN32)
    file(RELATIVE_PATH rel "${dir}" "${STAGE_BIN}")
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN/${rel}")
  endif()
  set(component plugin)
  if(folder STREQUAL "bin")
    set(component tools)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${folder} COMPONENT ${component}
                            LIBRARY DESTINATION ${folder} COMPONENT ${component})
endfunction()

# Licences, each under licenses/ with the component whose files need it.
# install_licence(FILE source AS name COMPONENTS c...)
function(install_licence)
  cmake_parse_arguments(L "" "FILE;AS" "COMPONENTS" ${ARGN})
  string(FIND "${L_FILE}" "${CMAKE_BINARY_DIR}/" in_build_tree)
  if(NOT EXISTS "${L_FILE}" AND NOT in_build_tree EQUAL 0)
    message(FATAL_ERROR "licence text ${L_FILE} is missing (scripts/install-deps.sh installs it)")
  endif()
  foreach(component ${L_COMPONENTS})
    install(FILES "${L_FILE}" DESTINATION licenses RENAME "${L_AS}" COMPONENT ${component})
  endforeach()
endfunction()

# Gives a shared library the file name the system's algorithms use.
function(set_library_file_name target name suffix)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${name}" PREFIX "" SUFFIX "${suffix}")
endfunction()


# Exports exactly the names of a library's export list: NAME.def on Windows
# (undecorated names), the version script NAME.map on Linux.
function(set_export_list target name)
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
  if(WIN32)
    target_sources(${target} PRIVATE "${dir}/${name}.def")
  else()
    target_link_options(${target} PRIVATE "-Wl,--version-script=${dir}/${name}.map")
    # clang leaves the sanitizer runtime to the program, so fuzz builds may
    # not insist on resolving everything in the library.
    if(NOT MODULE_FUZZ)
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${dir}/${name}.map")
  endif()
endfunction()

# win32: the VERSIONINFO resource of a shipped library or program, from the project
# version.  add_version_info(target FILE name DESCRIPTION text
# [COPYRIGHT text]); the copyright defaults to the project's own.
function(add_version_info target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(VI "" "FILE;DESCRIPTION;COPYRIGHT" "" ${ARGN})
  if(NOT VI_COPYRIGHT)
    set(VI_COPYRIGHT "${MODULE_COPYRIGHT}")
  endif()
  set(VI_FILE_NAME "${VI_FILE}")
  get_target_property(type ${target} TYPE)
  set(VI_FILE_TYPE VFT_DLL)
  if(type STREQUAL "EXECUTABLE")
    set(VI_FILE_TYPE VFT_APP)
  endif()
  set(VI_COMPANY "The moddecoder developers")
  get_filename_component(VI_INTERNAL_NAME "${VI_FILE}" NAME_WE)
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/version_info.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()

# win32: the linker's map of a shipped library beside the build's other maps
# (build/<preset>/link-maps/), the record of which archive members the
# static link pulled in, and so of which licences the packages must carry.
function(write_link_map target)
  if(WIN32)
    target_link_options(${target} PRIVATE "-Wl,-Map=${CMAKE_BINARY_DIR}/link-maps/${target}.map")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/link-maps")
  endif()
endfunction()
