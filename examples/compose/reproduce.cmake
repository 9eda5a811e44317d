# cmake -DCOMPOSE=... -DEXPECTED=... -DOUTPUT=... -P reproduce.cmake
# Runs the composer and fails unless it writes the shipped file exactly.
execute_process(COMMAND "${COMPOSE}" "${OUTPUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compose failed: ${rc}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${EXPECTED}" RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${OUTPUT} differs from ${EXPECTED}: run the demo_module target and commit the result")
endif()
