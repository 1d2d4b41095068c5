# Run by ctest when it starts: registers one test per GoogleTest suite of a test
# program, so suites run in parallel, a failure names its suite, and -R and -L select
# as expected. One process per suite, not per case: a sanitizer program's start-up
# would otherwise cost more than most cases.
# Set by the including file: QV_PROGRAM, QV_PREFIX, QV_LABEL, QV_TIMEOUT, QV_DIR, and
# QV_COST, the seconds a suite of the program takes at least (0 when unknown).
# ctest -j starts the costliest tests first where it has no timings of its own yet (a
# clean build folder, as CI's): a suite labelled "slow" costs at least 60.
if(NOT EXISTS "${QV_PROGRAM}")
  add_test("${QV_PREFIX}NOT_BUILT" "${QV_PROGRAM}")
  return()
endif()
execute_process(COMMAND "${QV_PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${QV_DIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing_error
                RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  # Keeps the failure visible in the run instead of a silently empty list.
  add_test("${QV_PREFIX}LISTING_FAILED" "${QV_PROGRAM}" --gtest_list_tests)
  set_tests_properties("${QV_PREFIX}LISTING_FAILED" PROPERTIES LABELS "${QV_LABEL}")
  return()
endif()
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
# The labels a test file gave its suites (QV_SUITE_LABELS, tests/common/TestProgram.h)
# end the listing, one a line: "# labels <suite> <label>".
foreach(line IN LISTS lines)
  if(line MATCHES "^# labels ([^ ]+) ([^ ]+)$")
    list(APPEND "labels_of_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  endif()
endforeach()
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with "." (a typed or parameterised
  # suite may carry a "  # ..." comment); case lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${QV_PREFIX}${suite}")
    set(labels "${QV_LABEL}" ${labels_of_${suite}})
    add_test("${name}" "${QV_PROGRAM}" "--gtest_filter=${suite}.*")
    set(cost "${QV_COST}")
    list(FIND labels "slow" slow)
    if(slow GREATER -1 AND cost LESS 60)
      set(cost 60)
    endif()
    set_tests_properties("${name}" PROPERTIES
      LABELS "${labels}" TIMEOUT "${QV_TIMEOUT}" WORKING_DIRECTORY "${QV_DIR}" COST "${cost}")
    list(FIND labels "bound-tasks" bound_tasks)
    if(bound_tasks GREATER -1)
      # Bound tasks hand their completions to the main thread while Qt paints with the
      # same pool: with one pool thread, a task that waited for the main thread hangs.
      add_test("${name}.OnOnePoolThread" "${QV_PROGRAM}" "--gtest_filter=${suite}.*")
      set_tests_properties("${name}.OnOnePoolThread" PROPERTIES
        LABELS "${labels}" TIMEOUT "${QV_TIMEOUT}" WORKING_DIRECTORY "${QV_DIR}" COST "${cost}"
        ENVIRONMENT "QV_TEST_POOL_THREADS=1")
    endif()
  endif()
endforeach()
