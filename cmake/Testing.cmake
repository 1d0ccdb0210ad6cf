# spindrift_add_gtest(NAME SOURCES... [LIBS libs...] [PREFIX prefix] [OPTIMISED])
# A GoogleTest program, run under the cross emulator in the AArch64 build,
# as one ctest test per test suite (cmake/GTestSuites.cmake). Tests find the
# module under test through SPINDRIFT_MODULE_PATH. PREFIX goes before each
# test name, for one source built twice. OPTIMISED: test code that computes
# much itself (reference models, the software fused multiply-add against
# the instruction), at -O1 wherever the rest is at -O0 but the sanitizers'.

# What test code is compiled with after the build type's flags
# (tests/CMakeLists.txt). -O0 compiles in about three quarters of -O1's
# time; under an emulator (qemu, node) test code at -O0 ran a third slower
# (a minute more of the AArch64 tests), so the cross builds take -O1. Under
# the sanitizers -O1 takes twice as long to compile, and the tests' time goes
# to the module's code.
if(SPINDRIFT_SANITIZE OR NOT CMAKE_CROSSCOMPILING)
  set(SPINDRIFT_TEST_CODE_OPTIONS -O0 -g1)
else()
  set(SPINDRIFT_TEST_CODE_OPTIONS -O1 -g1)
endif()

# Debian's built GoogleTest, for the target architecture (libgtest-dev,
# :arm64 for the AArch64 build); for wasm32 built from its sources
# (googletest) as test code, under the same GTest:: names. No test uses
# GoogleMock; the programs have a main of their own (tests/support/gtest_main.cpp).
if(SPINDRIFT_ARCH STREQUAL "wasm32")
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # At -O0: half the compile time of -O1, and the tests' time is not
    # spent in GoogleTest's own code.
    target_compile_options(gtest PRIVATE -O0 -g1)
  endif()
else()
  find_package(GTest CONFIG REQUIRED)
endif()

set(SPINDRIFT_GTEST_SUITES ${CMAKE_CURRENT_LIST_DIR}/GTestSuites.cmake)

function(spindrift_add_gtest name)
  cmake_parse_arguments(ARG "OPTIMISED" "PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE spindrift_gtest_main ${ARG_LIBS})
  target_precompile_headers(${name} REUSE_FROM spindrift_gtest_header)
  if(ARG_OPTIMISED AND NOT SPINDRIFT_SANITIZE AND "-O0" IN_LIST SPINDRIFT_TEST_CODE_OPTIONS)
    target_compile_options(${name} PRIVATE -O1)
    # gcc takes a precompiled header only where __OPTIMIZE__ is as it was.
    set_target_properties(${name} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    SPINDRIFT_MODULE_PATH="$<TARGET_FILE:spindrift_module>"
    SPINDRIFT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SPINDRIFT_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_dependencies(${name} spindrift_module)
  # Read by ctest, which lists the program's suites when it runs the tests.
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  file(GENERATE OUTPUT ${suites} CONTENT "\
set(suites_program [==[$<TARGET_FILE:${name}>]==])
set(suites_emulator [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==])
set(suites_prefix [==[${ARG_PREFIX}]==])
set(suites_directory [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(suites_labels [==[${SPINDRIFT_ARCH}]==])
set(suites_list [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.txt]==])
include([==[${SPINDRIFT_GTEST_SUITES}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suites})
endfunction()
