# Third-party libraries, all from Debian's packages. The Windows tree takes
# GoogleTest, FlatBuffers and libsodium from build/deps/windows, where
# scripts/bootstrap builds them from Debian's sources with the mingw-w64
# toolchain.

# corvane_require(<package> <find_package arguments...>): find_package, and
# when the package is missing, one message that says what to run.
macro(corvane_require package)
  find_package(${package} ${ARGN} QUIET)
  if(NOT ${package}_FOUND)
    message(FATAL_ERROR
      "${package} not found. Install the dependencies first: run "
      "scripts/bootstrap (as root) from ${CMAKE_SOURCE_DIR}, then configure "
      "again.")
  endif()
endmacro()

if(CORVANE_WINDOWS)
  set(CORVANE_DEPS_PREFIX "${CMAKE_SOURCE_DIR}/build/deps/windows")
  corvane_require(GTest CONFIG
    PATHS "${CORVANE_DEPS_PREFIX}/lib/cmake/GTest"
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  corvane_require(FlatBuffers CONFIG NAMES FlatBuffers flatbuffers Flatbuffers
    PATHS "${CORVANE_DEPS_PREFIX}/lib/cmake/flatbuffers"
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  set(ZLIB_USE_STATIC_LIBS ON)
  corvane_require(ZLIB)
  # libsodium, static only: its headers need SODIUM_STATIC to say so.
  if(NOT EXISTS "${CORVANE_DEPS_PREFIX}/lib/libsodium.a")
    message(FATAL_ERROR "libsodium not found. Install the dependencies "
      "first: run scripts/bootstrap (as root) from ${CMAKE_SOURCE_DIR}, then "
      "configure again.")
  endif()
  add_library(corvane_sodium STATIC IMPORTED)
  set_target_properties(corvane_sodium PROPERTIES
    IMPORTED_LOCATION "${CORVANE_DEPS_PREFIX}/lib/libsodium.a"
    INTERFACE_INCLUDE_DIRECTORIES "${CORVANE_DEPS_PREFIX}/include"
    INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
else()
  if(NOT CORVANE_FUZZ)
    corvane_require(GTest)
  endif()
  corvane_require(FlatBuffers CONFIG NAMES FlatBuffers flatbuffers Flatbuffers)
  corvane_require(ZLIB)
  find_library(CORVANE_SODIUM_LIBRARY sodium)
  find_path(CORVANE_SODIUM_INCLUDE sodium.h)
  if(NOT CORVANE_SODIUM_LIBRARY OR NOT CORVANE_SODIUM_INCLUDE)
    message(FATAL_ERROR "libsodium not found. Install the dependencies "
      "first: run scripts/bootstrap (as root) from ${CMAKE_SOURCE_DIR}, then "
      "configure again.")
  endif()
  add_library(corvane_sodium UNKNOWN IMPORTED)
  set_target_properties(corvane_sodium PROPERTIES
    IMPORTED_LOCATION "${CORVANE_SODIUM_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${CORVANE_SODIUM_INCLUDE}")
  if(CORVANE_BENCHMARKS AND NOT CORVANE_FUZZ AND CORVANE_SANITIZE STREQUAL "")
    corvane_require(benchmark)
  endif()
endif()

# flatc runs on the build machine in both trees (code generation only).
find_program(CORVANE_FLATC flatc)
if(NOT CORVANE_FLATC)
  message(FATAL_ERROR "flatc not found. Install the dependencies first: run "
    "scripts/bootstrap (as root) from ${CMAKE_SOURCE_DIR}, then configure "
    "again.")
endif()
