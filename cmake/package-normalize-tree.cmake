# CPack pre-build script: the tree about to be archived gets one time for
# every file and folder (CPACK_SOURCE_DATE_EPOCH) and fixed modes (programs
# and libraries 0755, other files 0644, folders 0755), whatever the build
# machine's clock and umask were.
set(tree "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
foreach(entry ${entries})
  if(IS_DIRECTORY "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  elseif(entry MATCHES "(\\.(dec|dll|DLL|exe|so)|/bin/modhost)$")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
execute_process(COMMAND touch -h -d "@${CPACK_SOURCE_DATE_EPOCH}" "${tree}" ${entries} COMMAND_ERROR_IS_FATAL ANY)
