# What only the .deb holds (install component `debian`, left out of a plain
# `cmake --install`): the link /usr/bin/modhost, the manual page modhost(1)
# and the bash completion written from modhost's own help, the copyright
# file in Debian's machine-readable format with every licence of the
# relocatable layout, and CHANGELOG.md in Debian's changelog format.  The .deb installs bin/ and
# plugins/ side by side under /usr/lib/<triplet>/moddecoder, since the
# plug-in finds modshim beside itself and modhost finds the plug-in beside
# its own folder; the link leaves both lookups as they are, as
# /proc/self/exe names the program, not the link.
set(MODULE_MULTIARCH "${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT MODULE_MULTIARCH)
  execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE MODULE_MULTIARCH
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
set(debian_dir "${CMAKE_BINARY_DIR}/packaging/debian")
file(MAKE_DIRECTORY "${debian_dir}")
set(doc_dir share/doc/moddecoder)

file(CREATE_LINK "../lib/${MODULE_MULTIARCH}/moddecoder/bin/modhost" "${debian_dir}/modhost" SYMBOLIC)
install(FILES "${debian_dir}/modhost" DESTINATION bin COMPONENT debian EXCLUDE_FROM_ALL)

# The manual page and the completion, again whenever modhost changes.  The
# fuzz build's modhost is instrumented for libFuzzer and gives no page.
if(NOT MODULE_FUZZ)
  find_program(HELP2MAN help2man REQUIRED)
  set(help_outputs "${debian_dir}/help/modhost.1.gz" "${debian_dir}/help/modhost")
  add_custom_command(OUTPUT ${help_outputs}
    COMMAND ${CMAKE_COMMAND} -E env "SOURCE_DATE_EPOCH=${MODULE_SOURCE_DATE_EPOCH}"
      bash "${PROJECT_SOURCE_DIR}/packaging/modhost-help.sh" "$<TARGET_FILE:modhost>" "${debian_dir}/help"
    DEPENDS modhost module modshim mpp_openmpt "${PROJECT_SOURCE_DIR}/packaging/modhost-help.sh"
    COMMENT "Writing modhost's manual page and bash completion from its help" VERBATIM)
  add_custom_target(modhost_help_pages ALL DEPENDS ${help_outputs})
  install(FILES "${debian_dir}/help/modhost.1.gz" DESTINATION share/man/man1 COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES "${debian_dir}/help/modhost" DESTINATION share/bash-completion/completions
    COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# The copyright file: packaging/copyright.in, then each licence of the
# relocatable layout whole as a stand-alone licence paragraph (ours under
# its short name BSD-3-clause, the others under their file's name).
get_property(licences GLOBAL PROPERTY MODULE_LICENCES)
set(paragraphs "")
set(licence_files "")
foreach(licence ${licences})
  string(REGEX REPLACE "=.*" "" name "${licence}")
  string(REGEX REPLACE "^[^=]*=" "" file "${licence}")
  string(REGEX REPLACE "\\.txt$" "" name "${name}")
  if(name STREQUAL "moddecoder")
    set(name BSD-3-clause)
  endif()
  list(APPEND paragraphs "${name}=${file}")
  list(APPEND licence_files "${file}")
endforeach()
list(REMOVE_DUPLICATES paragraphs)
list(REMOVE_DUPLICATES licence_files)
configure_file("${PROJECT_SOURCE_DIR}/packaging/copyright.in" "${debian_dir}/copyright.head" @ONLY)
add_custom_command(OUTPUT "${debian_dir}/copyright"
  COMMAND ${CMAKE_COMMAND} "-DHEAD=${debian_dir}/copyright.head" "-DPARAGRAPHS=${paragraphs}"
    "-DOUTPUT=${debian_dir}/copyright" -P "${PROJECT_SOURCE_DIR}/cmake/packaging-copyright.cmake"
  DEPENDS "${debian_dir}/copyright.head" ${licence_files} "${PROJECT_SOURCE_DIR}/cmake/packaging-copyright.cmake"
  COMMENT "Writing the .deb's copyright file" VERBATIM)
set(changelog "${debian_dir}/changelog.gz")
add_custom_command(OUTPUT "${changelog}"
  COMMAND bash "${PROJECT_SOURCE_DIR}/packaging/debian-changelog.sh" "${PROJECT_SOURCE_DIR}/CHANGELOG.md" moddecoder
    "${MODULE_MAINTAINER}" "${changelog}"
  DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_SOURCE_DIR}/packaging/debian-changelog.sh"
  COMMENT "Writing CHANGELOG.md as the .deb's changelog" VERBATIM)
add_custom_target(debian_docs ALL DEPENDS "${debian_dir}/copyright" "${changelog}")
# The engine's licence is staged by the engine's build (a build-tree file).
add_dependencies(debian_docs mpp_openmpt_licence)
install(FILES "${debian_dir}/copyright" "${changelog}" DESTINATION "${doc_dir}" COMPONENT debian EXCLUDE_FROM_ALL)
