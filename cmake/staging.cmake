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

# Where the notes of an install component go: its README and the folder of
# its licences.  The win32 zips are unpacked into a player's folder, so they
# put nothing beside the player's own files: the plug-in's notes lie in its
# own folder plugins/moddll, the tools' beside modhost.exe, each with names
# of its own.  On Linux the relocatable layout keeps README.txt and
# licenses/ at its top (the component `notes`); the .deb carries the
# licences in its copyright file instead.
function(notes_place component out_readme out_licences)
  if(WIN32 AND component STREQUAL "plugin")
    set(${out_readme} plugins/moddll/moddecoder-README.txt PARENT_SCOPE)
    set(${out_licences} plugins/moddll/moddecoder-licenses PARENT_SCOPE)
  elseif(WIN32)
    set(${out_readme} bin/modhost-README.txt PARENT_SCOPE)
    set(${out_licences} bin/modhost-licenses PARENT_SCOPE)
  else()
    set(${out_readme} README.txt PARENT_SCOPE)
    set(${out_licences} licenses PARENT_SCOPE)
  endif()
endfunction()

# Licences, each in the licence folder of every component whose files need
# it.  install_licence(FILE source AS name COMPONENTS c...)
# On Linux they go to the component `notes` instead (see notes_place); the
# list of all of them is the global property MODULE_LICENCES, "name=source"
# per licence, from which the .deb's copyright file is written, and the
# names each component ships are MODULE_LICENCES_<component>.
function(install_licence)
  cmake_parse_arguments(L "" "FILE;AS" "COMPONENTS" ${ARGN})
  string(FIND "${L_FILE}" "${CMAKE_BINARY_DIR}/" in_build_tree)
  if(NOT EXISTS "${L_FILE}" AND NOT in_build_tree EQUAL 0)
    message(FATAL_ERROR "licence text ${L_FILE} is missing (scripts/install-deps.sh installs it)")
  endif()
  set_property(GLOBAL APPEND PROPERTY MODULE_LICENCES "${L_AS}=${L_FILE}")
  foreach(component ${L_COMPONENTS})
    set_property(GLOBAL APPEND PROPERTY MODULE_LICENCES_${component} "${L_AS}")
  endforeach()
  if(NOT WIN32)
    set(L_COMPONENTS notes)
  endif()
  foreach(component ${L_COMPONENTS})
    notes_place(${component} readme licences)
    install(FILES "${L_FILE}" DESTINATION "${licences}" RENAME "${L_AS}" COMPONENT ${component})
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
