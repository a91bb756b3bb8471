# Shared build settings and helpers for every Orvane target.
include_guard(GLOBAL)

add_library(orvane_warnings INTERFACE)
target_compile_options(orvane_warnings INTERFACE -Wall -Wextra)
# g++ 12 reports overlapping copies inside std::string at -O2 that cannot happen (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(orvane_warnings INTERFACE -Wno-restrict)
endif()
if(ORVANE_WERROR)
  target_compile_options(orvane_warnings INTERFACE -Werror)
endif()

# g++ 12's basic-block vectorizer drops double -> float -> double round trips when it pairs two such
# statements (the float rounding vanishes), and the boat model's float arithmetic depends on them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-fno-tree-slp-vectorize)
endif()

if(ORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Precompiled standard headers (and GoogleTest's, for the suites): most of a unit's parse is the
# standard library's, the same in every unit (at -O3 a unit took about a third less CPU with them,
# its target's header 9-10 s once). Off by default: a unit that forgets an include fails only where
# it is off, and ccache caches such units only with its pch_defines,time_macros sloppiness.
option(ORVANE_PCH "Precompile the standard headers for each library and test binary" OFF)
set(ORVANE_PCH_HEADERS <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <expected> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <span> <string> <string_view> <thread> <unordered_map>
  <utility> <variant> <vector> <fmt/format.h>)
function(orvane_precompile target)
  if(ORVANE_PCH)
    target_precompile_headers(${target} PRIVATE ${ORVANE_PCH_HEADERS} ${ARGN})
  endif()
endfunction()

# orvane_test_units(<target>): settings of a test binary's own units. Under the sanitizers they
# compile at -O0: the code under test keeps the build's -O1, the suites' units (half the build, and
# at -O1 with the sanitizers twice as slow to compile as at -O0) check as much unoptimised.
function(orvane_test_units target)
  orvane_precompile(${target} <gtest/gtest.h>)
  if(ORVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# orvane_library(<folder> SOURCES ... DEPENDS ...): the static library orvane_<folder>,
# its headers included from the repository root.
function(orvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(orvane_${name} STATIC ${ARG_SOURCES})
  target_include_directories(orvane_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(orvane_${name} PUBLIC ${ARG_DEPENDS} PRIVATE orvane_warnings)
  orvane_precompile(orvane_${name})
endfunction()

# orvane_test(<folder> SOURCES ... DEPENDS ...): the GoogleTest binary test_<folder>, registered with CTest.
function(orvane_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main orvane_warnings)
  orvane_test_units(test_${name})
  # No ORVANE_SOURCE_DIR here: the suites find the source tree themselves (tests/support/source_tree),
  # as when a binary is run by hand.
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60)
endfunction()

# orvane_program_checks(<target>): CTest runs the program with --help (a usage text, exit 0) and with
# an argument it does not know (refused), each in an empty folder that must stay empty.
function(orvane_program_checks target)
  if(NOT ORVANE_TESTS)
    return()
  endif()
  foreach(check IN ITEMS "help;--help" "refusal;--no-such-argument")
    list(GET check 0 expect)
    list(GET check 1 arg)
    add_test(NAME program.${target}.${expect}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DARG=${arg} -DEXPECT=${expect}
              -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/program-check-${target}-${expect}
              -P ${PROJECT_SOURCE_DIR}/cmake/check_program.cmake)
  endforeach()
endfunction()

# orvane_bench(<name> SOURCES ... DEPENDS ...): the Google Benchmark program bench_<name>.
function(orvane_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark orvane_warnings)
  orvane_program_checks(bench_${name})
endfunction()
