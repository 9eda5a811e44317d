# Places a built library or program in the staged layout and installs it to
# the same place under the prefix.  FOLDER: bin, plugins or plugins/moddll.
function(stage_target target folder)
  set(dir "${STAGE_DIR}/${folder}")
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${dir}"
    LIBRARY_OUTPUT_DIRECTORY "${dir}"
    ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib")
  install(TARGETS ${target} RUNTIME DESTINATION ${folder} LIBRARY DESTINATION ${folder})
endfunction()

# Gives a shared library the file name the system's algorithms use.
function(set_library_file_name target name suffix)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${name}" PREFIX "" SUFFIX "${suffix}")
endfunction()

# Linux: libraries find hostcore in <stage>/bin and each other by full path.
function(set_stage_rpath target folder)
  if(NOT WIN32)
    file(RELATIVE_PATH rel "${STAGE_DIR}/${folder}" "${STAGE_BIN}")
    set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN/${rel}" INSTALL_RPATH "$ORIGIN/${rel}")
  endif()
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
