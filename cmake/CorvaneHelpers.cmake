# Our own Windows images (corvane.exe and the stand-ins) are hardened as
# Debian builds its packages: a stack protector for every function with a
# local array or an address-taken local, and checked string and memory calls.
# The driver then links mingw-w64's libssp, statically with the rest of the
# runtime, so no image imports libssp-0.dll. (gcc 12 has no control-flow
# guard; see docs/reliability.md.) CORVANE_HARDENING=OFF exists only to
# measure what the hardening costs (docs/performance.md).
option(CORVANE_HARDENING "Harden the Windows images (stack protector, _FORTIFY_SOURCE)" ON)
if(CORVANE_WINDOWS AND CORVANE_HARDENING)
  add_compile_options(-fstack-protector-strong)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_link_options(-fstack-protector-strong)
  # The guard's set-up and failure calls of our own (see the file), before
  # libssp on every link line: every target made from here on links it.
  add_library(corvane_stack_guard STATIC
    "${CMAKE_CURRENT_LIST_DIR}/stack_guard_windows.c")
  target_compile_options(corvane_stack_guard PRIVATE -fno-stack-protector)
  target_link_libraries(corvane_stack_guard PRIVATE advapi32)
  link_libraries(corvane_stack_guard)
endif()

# corvane_test(<name> SOURCES <files...> [LIBS <targets...>] [GUI]
#              [PREFIX_STATE] [FOREGROUND] [NO_MAIN])
#
# One test binary is one CTest entry: a Wine start costs time, so every case
# of a binary runs in one process. In the Windows tree CMake runs the binary
# through the Wine emulator of the toolchain file. GUI marks tests that need
# the virtual display (scripts/wine-ctest starts a private one). Fuzz trees
# build no tests.
#
# The Windows suite runs two tests at a time (scripts/test), all in one Wine
# prefix. PREFIX_STATE marks a test that changes what every process of the
# prefix reads from its registry (the dpi, LogPixels; the app theme) or whose
# outcome depends on it (window sizes at the default 96 dpi): such tests hold
# the CTest lock wine_prefix_state and so never overlap. A test that can give
# its programs their own settings through their environment or their
# folders does that instead (the local application data folder: see
# e2e/corvane_run_for_test.h).
#
# FOREGROUND marks a test that checks which window is active or has the
# keyboard focus. A desktop has one foreground window, and every test that
# shows a window (the process and end-to-end suites, the other window tests)
# takes it: a test process whose window loses it meanwhile finds its active
# window and focus gone (seen under -j 4 about once in four runs of the
# window tests beside each other). Such tests run alone (RUN_SERIAL); they
# take well under a second each.
function(corvane_test name)
  cmake_parse_arguments(T "GUI;PREFIX_STATE;FOREGROUND;NO_MAIN" ""
                        "SOURCES;LIBS" ${ARGN})
  if(CORVANE_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(CORVANE_WINDOWS)
    # A crashing test program ends with the exception's code, not Wine's 0.
    target_sources(${name} PRIVATE
      "${PROJECT_SOURCE_DIR}/cmake/test_crash_exit_windows.cc")
  endif()
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock
                                          GTest::gtest_main)
  endif()
  # Line tables (-g1) are enough for a failing test's backtrace, and the
  # test sources, most of the compile time, then build about a third faster
  # under mingw. Libraries and programs keep the tree's level.
  target_compile_options(${name} PRIVATE -g1)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} TIMEOUT 600)
  if(T_GUI)
    set_tests_properties(${name} PROPERTIES LABELS gui)
  endif()
  if(T_PREFIX_STATE)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_prefix_state)
  endif()
  if(T_FOREGROUND)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL ON)
  endif()
endfunction()

# corvane_fuzzer(<name> SOURCES <files...> [LIBS <targets...>])
# Built only in the clang fuzz tree (-fsanitize=fuzzer,address,undefined).
# The host trees compile the same sources as an object library that nothing
# links or runs (<name>_sources), so that a change of an interface a target
# uses fails the ordinary build too.
function(corvane_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT CORVANE_FUZZ)
    if(NOT CORVANE_WINDOWS)
      add_library(${name}_sources OBJECT ${F_SOURCES}
                  "${PROJECT_SOURCE_DIR}/fuzz/quiet_streams.cc")
      target_link_libraries(${name}_sources PRIVATE ${F_LIBS})
    endif()
    return()
  endif()
  # fuzz/quiet_streams.cc silences std::cerr: see there why.
  add_executable(${name} ${F_SOURCES}
                 "${PROJECT_SOURCE_DIR}/fuzz/quiet_streams.cc")
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# corvane_benchmark(<name> SOURCES <files...> [LIBS <targets...>])
# Host only, never run by CTest: benchmarks are run by hand.
function(corvane_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(CORVANE_WINDOWS OR CORVANE_FUZZ OR NOT CORVANE_BENCHMARKS
     OR NOT CORVANE_SANITIZE STREQUAL "")
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
