# cmake -DHOST=modhost -DEMULATOR=... -DMODULE=demo.it -DOUTPUT=out.wav -P render_demo.cmake
# Renders the demo module through the staged plug-in and checks the summary:
# rendered to the end of the stream, and the audio as long as the playing
# time the plug-in reported, within a second.
execute_process(COMMAND ${EMULATOR} "${HOST}" render "${MODULE}" -o "${OUTPUT}" --force --json
  RESULT_VARIABLE rc OUTPUT_VARIABLE json ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "modhost render failed (${rc}): ${errors}${json}")
endif()
message(STATUS "${json}")
foreach(field status rc length_ms frames bytes)
  string(JSON ${field} GET "${json}" ${field})
endforeach()
if(NOT status STREQUAL "rendered" OR NOT rc EQUAL 100)
  message(FATAL_ERROR "unexpected status: ${json}")
endif()
math(EXPR framesBytes "${frames} * 4")
if(NOT framesBytes EQUAL bytes)
  message(FATAL_ERROR "${frames} frames are not ${bytes} bytes")
endif()
math(EXPR renderedMs "${bytes} * 10 / 1764")  # 176400 bytes a second
math(EXPR differenceMs "${renderedMs} - ${length_ms}")
if(differenceMs GREATER 1000 OR differenceMs LESS -1000)
  message(FATAL_ERROR "rendered ${renderedMs} ms, the plug-in reported ${length_ms} ms")
endif()
file(SIZE "${OUTPUT}" size)
math(EXPR least "${bytes} + 44")
if(size LESS least)
  message(FATAL_ERROR "${OUTPUT} has ${size} bytes, fewer than the header and ${bytes} bytes of audio")
endif()
