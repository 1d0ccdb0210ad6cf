# Included by ctest before it runs a GoogleTest program's tests: adds one
# test per test suite of the program, running that suite's cases in one
# process. A process per case cost each case the program's start-up, under
# qemu 0.1 to 0.2 s. ctest names the suite that failed, its output the case.
#
# Set by the including file (spindrift_add_gtest, cmake/Testing.cmake):
#   suites_program    the program
#   suites_emulator   what runs it (a list; empty for a native program)
#   suites_prefix     put before each test's name
#   suites_directory  the directory the tests run in
#   suites_labels     the tests' LABELS
#   suites_list       where the list of suites is kept until the program changes
#
# The tests are named SUITE.* (with the prefix), the filter they run. Where the
# program cannot list its cases, one test runs the listing and shows why.
if(NOT EXISTS "${suites_list}" OR "${suites_program}" IS_NEWER_THAN "${suites_list}")
  execute_process(COMMAND ${suites_emulator} "${suites_program}" --gtest_list_tests
    WORKING_DIRECTORY "${suites_directory}" TIMEOUT 120
    OUTPUT_VARIABLE listed RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    get_filename_component(program_name "${suites_program}" NAME)
    add_test("${suites_prefix}${program_name}.list" ${suites_emulator} "${suites_program}"
      --gtest_list_tests)
    set_tests_properties("${suites_prefix}${program_name}.list" PROPERTIES
      WORKING_DIRECTORY "${suites_directory}" LABELS "${suites_labels}")
    return()
  endif()
  # A suite's line starts in the first column and ends in "." (before a
  # "  # TypeParam = ..." comment); its cases' lines are indented.
  string(REPLACE "\n" ";" lines "${listed}")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(WRITE "${suites_list}" "${suites}")
endif()

file(READ "${suites_list}" suites)
foreach(suite IN LISTS suites)
  add_test("${suites_prefix}${suite}.*" ${suites_emulator} "${suites_program}"
    "--gtest_filter=${suite}.*")
  set_tests_properties("${suites_prefix}${suite}.*" PROPERTIES
    WORKING_DIRECTORY "${suites_directory}" LABELS "${suites_labels}" SKIP_RETURN_CODE 77)
endforeach()
