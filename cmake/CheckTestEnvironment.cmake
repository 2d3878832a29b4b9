# cmake -DBUILD=<build folder> "-DEXPECTED=<VAR=value;...>" -P CheckTestEnvironment.cmake: fails
# when a test registered in the build folder's ctest (discovered GoogleTest cases included) would
# start without each expected variable at its expected value. Reads what ctest itself lists for
# every test; the last setting of a variable is the one the test gets, as ctest applies them in
# order.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${BUILD} --show-only --verbose
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest could not list the tests: ${errors}")
endif()

string(REGEX MATCHALL "\n  Test +#[0-9]+:" tests "${listing}")
list(LENGTH tests count)
if(count EQUAL 0)
  message(FATAL_ERROR "ctest lists no test in ${BUILD}")
endif()

# A listed environment entry reads "<test number>:  VAR=value".
set(failures "")
foreach(expected IN LISTS EXPECTED)
  string(REGEX MATCH "^[^=]+" variable "${expected}")
  string(LENGTH "${variable}=" prefix)
  string(SUBSTRING "${expected}" ${prefix} -1 wanted)
  string(REGEX MATCHALL "\n[0-9]+:  ${variable}=[^\n]*" settings "${listing}")
  foreach(setting IN LISTS settings)
    string(REGEX MATCH "^\n([0-9]+):  ${variable}=(.*)$" parsed "${setting}")
    set(value_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endforeach()
  foreach(test IN LISTS tests)
    string(REGEX MATCH "[0-9]+" number "${test}")
    if(NOT DEFINED value_${number})
      set(value_${number} "<unset>")
    endif()
    if(NOT value_${number} STREQUAL wanted)
      string(REGEX MATCH "\n  Test +#${number}: [^\n]*" line "${listing}")
      string(STRIP "${line}" line)
      list(APPEND failures "${line}: ${variable} is '${value_${number}}', not '${wanted}'")
    endif()
    unset(value_${number})
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "tests that could see the machine's cameras:\n  ${text}")
endif()
message(STATUS "all ${count} tests start with ${EXPECTED}")
