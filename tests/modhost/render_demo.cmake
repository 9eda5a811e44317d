# cmake -DHOST=modhost -DEMULATOR=... -DMODULE=demo.it -DOUTPUT=out.wav -P render_demo.cmake
# Renders the demo module through the staged plug-in and checks the summary:
# decOpen succeeded, the stream ended with rcEndOfStream, and the audio is as
# long as the length decOpen reported, within a second.
execute_process(COMMAND ${EMULATOR} "${HOST}" render "${MODULE}" -o "${OUTPUT}" --json
  RESULT_VARIABLE rc OUTPUT_VARIABLE json ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "modhost render failed (${rc}): ${errors}${json}")
endif()
message(STATUS "${json}")
foreach(field decOpen lengthMs openAux bytes reads lastStatus)
  string(JSON ${field} GET "${json}" ${field})
endforeach()
if(NOT decOpen EQUAL 0 OR NOT openAux EQUAL 2 OR NOT lastStatus EQUAL 100)
  message(FATAL_ERROR "unexpected statuses: ${json}")
endif()
math(EXPR renderedMs "${bytes} * 10 / 1764")  # 176400 bytes a second
math(EXPR differenceMs "${renderedMs} - ${lengthMs}")
if(differenceMs GREATER 1000 OR differenceMs LESS -1000)
  message(FATAL_ERROR "rendered ${renderedMs} ms, decOpen reported ${lengthMs} ms")
endif()
file(SIZE "${OUTPUT}" size)
math(EXPR least "${bytes} + 44")
if(size LESS least)
  message(FATAL_ERROR "${OUTPUT} has ${size} bytes, fewer than the header and ${bytes} bytes of audio")
endif()
