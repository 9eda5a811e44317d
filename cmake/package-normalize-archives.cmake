# CPack post-build script.  strip-nondeterminism rewrites each zip with its
# members in name order, every time set to SOURCE_DATE_EPOCH and no extra
# time or owner fields, so that the archive depends on its files alone.
find_program(STRIP_NONDETERMINISM strip-nondeterminism REQUIRED)
foreach(package ${CPACK_PACKAGE_FILES})
  if(package MATCHES "\\.zip$")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "SOURCE_DATE_EPOCH=${CPACK_SOURCE_DATE_EPOCH}"
      ${STRIP_NONDETERMINISM} --type zip --timestamp "${CPACK_SOURCE_DATE_EPOCH}" "${package}"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

# The -dbgsym package as CPack 3.25 writes it names its files in md5sums by
# the absolute paths of the packaging folder, which debsums cannot check and
# which differ from one build folder to the next: it is built again by
# dpkg-deb with the paths in the package, .debug files 0644 (they are read,
# not run), every time clamped to SOURCE_DATE_EPOCH.
foreach(package ${CPACK_PACKAGE_FILES})
  if(package MATCHES "\\.ddeb$")
    set(tree "${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-rebuild")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    file(READ "${tree}/DEBIAN/md5sums" sums)
    string(REGEX REPLACE "  [^\n]*/usr/lib/debug/" "  usr/lib/debug/" sums "${sums}")
    file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")
    file(GLOB_RECURSE debug_files "${tree}/usr/lib/debug/*.debug")
    foreach(debug_file ${debug_files})
      file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "SOURCE_DATE_EPOCH=${CPACK_SOURCE_DATE_EPOCH}"
      dpkg-deb --root-owner-group --build "${tree}" "${package}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
  endif()
endforeach()
