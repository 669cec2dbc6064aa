# Fails, naming each, where a GoogleTest name in NAMES (Suite.Test, separated
# by colons as in --gtest_filter) is not a test of PROGRAM.
#   cmake -DPROGRAM=EXE [-DEMULATOR=RUNNER] -DNAMES=A.B:C.D -P named_tests_exist.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests: exit status ${status}")
endif()
# "Suite." on a line, then "  Test" on a line for each of its tests (a
# parameterised one followed by "  # GetParam() = ...").
string(REPLACE "\n" ";" lines "${listing}")
set(tests "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*\\.)")
    set(suite ${CMAKE_MATCH_1})
  elseif(line MATCHES "^  ([^ ]+)")
    list(APPEND tests "${suite}${CMAKE_MATCH_1}")
  endif()
endforeach()
string(REPLACE ":" ";" names "${NAMES}")
set(missing "")
foreach(name IN LISTS names)
  if(NOT name IN_LIST tests)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "not tests of ${PROGRAM}: ${missing}")
endif()
list(LENGTH names count)
message(STATUS "all ${count} named tests found")
