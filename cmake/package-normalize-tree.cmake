# CPack pre-build script: the tree about to be archived gets one time for
# every file and folder (CPACK_SOURCE_DATE_EPOCH) and fixed modes (programs
# 0755; libraries, which are loaded, not run, and other files 0644; folders
# 0755), whatever the build machine's clock and umask were.
set(tree "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
# win32: the programs and libraries are stripped here.  binutils stamps a
# PE file that it rewrites with SOURCE_DATE_EPOCH (or the clock), so it runs
# with 0: the header keeps no time, as the linker wrote it.
if(CPACK_MODULE_STRIP_PE)
  foreach(entry ${entries})
    if(entry MATCHES "\\.(dec|dll|DLL|exe)$")
      execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 "${CPACK_MODULE_STRIP_PE}" "${entry}"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
endif()
foreach(entry ${entries})
  if(IS_SYMLINK "${entry}")
    continue()
  elseif(IS_DIRECTORY "${entry}" OR entry MATCHES "(\\.exe|/bin/modhost)$")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
execute_process(COMMAND touch -h -d "@${CPACK_SOURCE_DATE_EPOCH}" "${tree}" ${entries} COMMAND_ERROR_IS_FATAL ANY)
