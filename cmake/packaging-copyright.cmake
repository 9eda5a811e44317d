# Writes the .deb's copyright file: HEAD (its header and file paragraphs),
# then for each "name=file" of PARAGRAPHS a stand-alone licence paragraph
# "License: name" with the file's text, as Debian's machine-readable format
# writes a field's lines (each after one space, an empty line as " .").
file(READ "${HEAD}" text)
foreach(paragraph ${PARAGRAPHS})
  string(REGEX REPLACE "=.*" "" name "${paragraph}")
  string(REGEX REPLACE "^[^=]*=" "" source "${paragraph}")
  file(STRINGS "${source}" lines)
  string(APPEND text "\nLicense: ${name}\n")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t\r]+$" "" line "${line}")
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND text " ${line}\n")
  endforeach()
endforeach()
file(WRITE "${OUTPUT}" "${text}")
