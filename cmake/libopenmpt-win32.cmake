# libopenmpt for the win32 target: Debian's source package cross-built once
# per build tree as a static library (standins/engine_openmpt/
# build-libopenmpt-win32.sh; about 10 CPU-minutes the first time, a no-op
# after that).  Gives the imported target libopenmpt_win32 and
# LIBOPENMPT_WIN32_LICENCE, the licence text to ship beside MPP.DLL.
set(LIBOPENMPT_SOURCE_ROOT "/usr/local/src/libopenmpt" CACHE PATH
  "Folder holding the unpacked Debian source libopenmpt-<version>/ (see standins/engine_openmpt/install-deps.sh)")

set(libopenmpt_win32_dir "${CMAKE_BINARY_DIR}/libopenmpt-win32")
set(libopenmpt_win32_prefix "${libopenmpt_win32_dir}/prefix")
set(libopenmpt_win32_archive "${libopenmpt_win32_prefix}/lib/libopenmpt.a")
set(LIBOPENMPT_WIN32_LICENCE "${libopenmpt_win32_prefix}/share/doc/libopenmpt/LICENSE")

# Runs on every build; the script returns at once when its stamp is current,
# so the archive's time stamp (and MPP.DLL) stays as it was.
add_custom_target(libopenmpt_win32_build
  COMMAND ${CMAKE_COMMAND} -E env "LIBOPENMPT_SOURCE_ROOT=${LIBOPENMPT_SOURCE_ROOT}"
          "${PROJECT_SOURCE_DIR}/standins/engine_openmpt/build-libopenmpt-win32.sh" "${libopenmpt_win32_dir}"
  BYPRODUCTS "${libopenmpt_win32_archive}" "${LIBOPENMPT_WIN32_LICENCE}"
  COMMENT "libopenmpt for win32 (static, built once per build tree)"
  VERBATIM)

# The include folder must exist when the imported target is defined.
file(MAKE_DIRECTORY "${libopenmpt_win32_prefix}/include")
add_library(libopenmpt_win32 STATIC IMPORTED GLOBAL)
set_target_properties(libopenmpt_win32 PROPERTIES
  IMPORTED_LOCATION "${libopenmpt_win32_archive}"
  INTERFACE_INCLUDE_DIRECTORIES "${libopenmpt_win32_prefix}/include"
  INTERFACE_LINK_LIBRARIES "ole32;rpcrt4")
add_dependencies(libopenmpt_win32 libopenmpt_win32_build)
