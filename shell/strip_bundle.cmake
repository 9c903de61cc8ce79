# cmake -DSTRIP=<strip program> -DBUNDLE_DIR=<bundle> -P strip_bundle.cmake
#
# Drops every symbol from the bundle's executable and libraries (the DWARF
# and the COFF symbol table, which no debugger on a user's machine reads),
# as a release layout has none in its images; the build tree keeps its
# copies with them for debugging, and scripts/package puts those copies in
# the symbols archive, found by the build id that stays in each image.
# Left in, the debug information is part of each image: the
# loader reads all of it at every start (the images' 512-byte file
# alignment makes Wine copy each section in rather than map it), which cost
# corvane.exe about a fifth of its start-up time and 14 MiB of its peak
# memory (docs/performance.md, start-up).
if(NOT STRIP OR NOT IS_DIRECTORY "${BUNDLE_DIR}")
  message(FATAL_ERROR "strip_bundle: no STRIP or no folder '${BUNDLE_DIR}'")
endif()
# strip writes the time of the run into each image's header unless
# SOURCE_DATE_EPOCH says otherwise; 0 keeps the header as the linker left it
# (--no-insert-timestamp), so the bundle's images are the same bytes at
# every build.
set(ENV{SOURCE_DATE_EPOCH} 0)
file(GLOB binaries "${BUNDLE_DIR}/*.exe" "${BUNDLE_DIR}/*.dll"
     "${BUNDLE_DIR}/data/app.so")
foreach(binary IN LISTS binaries)
  execute_process(COMMAND "${STRIP}" --strip-all "${binary}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip_bundle: '${STRIP}' failed (${result}) on "
                        "'${binary}'")
  endif()
endforeach()
