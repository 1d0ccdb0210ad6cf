# spindrift_add_gtest(NAME SOURCES... [LIBS libs...] [PREFIX prefix])
# A GoogleTest program, run under the cross emulator in the AArch64 build.
# Tests find the module under test through SPINDRIFT_MODULE_PATH. PREFIX goes
# before each test name, for one source built twice.
include(GoogleTest)

# What test code is compiled with after the build type's flags
# (tests/CMakeLists.txt). Under the sanitizers -O1 takes twice as long to
# compile as -O0, and the tests' time goes to the module's code.
if(SPINDRIFT_SANITIZE)
  set(SPINDRIFT_TEST_CODE_OPTIONS -O0 -g1)
else()
  set(SPINDRIFT_TEST_CODE_OPTIONS -O1 -g1)
endif()

# Debian's built GoogleTest, for the target architecture (libgtest-dev,
# :arm64 for the AArch64 build); for wasm32 built from its sources
# (googletest) as test code, under the same GTest:: names. No test uses
# GoogleMock.
if(SPINDRIFT_ARCH STREQUAL "wasm32")
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(target gtest gtest_main)
      target_compile_options(${target} PRIVATE ${SPINDRIFT_TEST_CODE_OPTIONS})
    endforeach()
  endif()
else()
  find_package(GTest CONFIG REQUIRED)
endif()

function(spindrift_add_gtest name)
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${ARG_LIBS})
  target_precompile_headers(${name} REUSE_FROM spindrift_gtest_header)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    SPINDRIFT_MODULE_PATH="$<TARGET_FILE:spindrift_module>"
    SPINDRIFT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SPINDRIFT_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_dependencies(${name} spindrift_module)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    TEST_PREFIX "${ARG_PREFIX}" PROPERTIES LABELS ${SPINDRIFT_ARCH})
endfunction()
