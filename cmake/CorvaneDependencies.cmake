# Third-party libraries, all from Debian's packages. The Windows tree takes
# GoogleTest and FlatBuffers from build/deps/windows, where scripts/bootstrap
# builds them from Debian's sources with the mingw-w64 toolchain.
if(CORVANE_WINDOWS)
  set(CORVANE_DEPS_PREFIX "${CMAKE_SOURCE_DIR}/build/deps/windows")
  find_package(GTest CONFIG REQUIRED
    PATHS "${CORVANE_DEPS_PREFIX}/lib/cmake/GTest"
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_package(FlatBuffers CONFIG REQUIRED NAMES FlatBuffers flatbuffers Flatbuffers
    PATHS "${CORVANE_DEPS_PREFIX}/lib/cmake/flatbuffers"
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  set(ZLIB_USE_STATIC_LIBS ON)
  find_package(ZLIB REQUIRED)
else()
  if(NOT CORVANE_FUZZ)
    find_package(GTest REQUIRED)
  endif()
  find_package(FlatBuffers CONFIG REQUIRED NAMES FlatBuffers flatbuffers Flatbuffers)
  find_package(ZLIB REQUIRED)
  if(CORVANE_BENCHMARKS AND NOT CORVANE_FUZZ AND CORVANE_SANITIZE STREQUAL "")
    find_package(benchmark REQUIRED)
  endif()
endif()

# flatc runs on the build machine in both trees (code generation only).
find_program(CORVANE_FLATC flatc REQUIRED)
