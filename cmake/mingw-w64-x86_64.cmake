# Cross-compiles for Windows x86-64 with Debian's mingw-w64 g++ (posix threads)
# and runs the built programs under the 64-bit Wine loader in a private prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static runtime: the executable and DLLs then import only system DLLs and
# our own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

if(NOT CORVANE_NO_EMULATOR)
  set(CORVANE_WINE_LOADER /usr/lib/wine/wine64)
  set(CORVANE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
      "Private Wine prefix in which the Windows tests run")
  # The prefix names its local application data folder by this variable
  # (scripts/lib/wine.sh, which exports the same value): the user's usual
  # folder, also for a test run by ctest without scripts/wine-ctest.
  set(corvane_user "$ENV{USER}")
  if(corvane_user STREQUAL "")
    execute_process(COMMAND id -un OUTPUT_VARIABLE corvane_user
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  # The loader is called directly and quietly: the wine launcher script adds
  # notes to standard error that the tests would read as program output.
  # wine-test-run keeps the processes a test starts off CTest's pipe.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEDEBUG=-all WINEPREFIX=${CORVANE_WINEPREFIX} WINEDLLOVERRIDES=mscoree,mshtml=
      "CORVANE_LOCAL_APPDATA=C:\\users\\${corvane_user}\\AppData\\Local"
      ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/wine-test-run
      ${CORVANE_WINE_LOADER})
endif()
