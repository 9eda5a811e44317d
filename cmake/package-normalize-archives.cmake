# CPack post-build script: strip-nondeterminism rewrites each zip with its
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
