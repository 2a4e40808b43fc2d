# Windows build: a single standalone pbrain-kestrune.exe for tournaments.
# Included by the top-level CMakeLists.txt, before any target, when the
# target is Windows.

# The native test suites need Linux (the end-to-end tests drive the engine
# through POSIX pipes) and packages built for the host; a Windows build has
# its own tests below instead.
set(KESTRUNE_TESTS OFF)
set(KESTRUNE_BENCH OFF)

# Tournament machines guarantee x86-64 with AVX2; the default build runs on
# any x86-64.
option(KESTRUNE_AVX2 "Use AVX2, BMI1/BMI2 and POPCNT (tournament machines)" OFF)
if(KESTRUNE_AVX2)
  add_compile_options(-mavx2 -mbmi -mbmi2 -mpopcnt)
endif()

# Standalone: libgcc, libstdc++ and winpthreads linked in, so that the .exe
# needs only the DLLs every Windows has.
add_link_options(-static -static-libgcc -static-libstdc++)
add_link_options($<$<CONFIG:Release>:-s>)

# The stack of the process's first thread and of every thread created with the
# default size (1 MiB otherwise): the same reservation as a search thread's,
# so that no thread of the engine depends on how it was started. Keep equal
# to SEARCH_STACK_SIZE in src/misc.h.
add_link_options(-Wl,--stack,8388608)

# Tests for the Windows build, run under Wine (scripts/test-windows): the
# unit tests and the stack check. The end-to-end tests stay a Linux program
# that drives the .exe through Wine.
option(KESTRUNE_WINDOWS_TESTS "Build the unit tests and the stack check as Windows programs" OFF)
if(KESTRUNE_WINDOWS_TESTS)
  # Debian's libgtest-dev ships the sources; build them with this compiler.
  set(KESTRUNE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KESTRUNE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  enable_testing()
endif()

# Runs at the end of the top-level file, once kestrune_core exists.
function(kestrune_windows_tests)
  if(NOT KESTRUNE_WINDOWS_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit_*.cpp)
  add_executable(unit_tests ${sources})
  target_link_libraries(unit_tests PRIVATE kestrune_core GTest::gtest_main)
  # Each test in a process of its own, as in the native build, so that one
  # crash does not hide the rest. The tests are listed when ctest runs, under
  # Wine, not at build time: building needs no Wine.
  include(GoogleTest)
  gtest_discover_tests(unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL kestrune_windows_tests)
