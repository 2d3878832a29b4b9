# Where test programs and test doubles (fake producers, test modules, helper programs) go:
# beside the tests, never in the shipped folder bin/.
set(ZV_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
file(MAKE_DIRECTORY ${ZV_TEST_DIR})

# The threaded suites, which the ThreadSanitizer stage runs again.
set(ZV_TSAN_SUITES
  zv_os_tests
  zv_u3v_ctrl_test zv_u3v_event_test zv_u3v_stream_test zv_u3v_modules_test
  tlclass_unit_tests tlclass_producer_tests
  zv_capi_library_tests)

# zv_test_output(<targets...>): the targets are test doubles or helpers; they go to ZV_TEST_DIR.
function(zv_test_output)
  set_target_properties(${ARGN} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${ZV_TEST_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${ZV_TEST_DIR})
endfunction()

# zv_add_gtest(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>])
# One GoogleTest executable, registered with CTest test by test.
# Label "sanitize" marks the suites that the ASan/UBSan stage runs again; a threaded suite (in
# ZV_TSAN_SUITES) gets "sanitize-tsan" instead, which both stages select ("ctest -L" takes a
# pattern). One label, because discovered tests cannot carry a list of them.
function(zv_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  zv_test_output(${name})
  set(labels ${ARG_LABELS})
  if(name IN_LIST ZV_TSAN_SUITES)
    list(TRANSFORM labels REPLACE "^sanitize$" "sanitize-tsan")
    if(NOT labels MATCHES "tsan")
      list(APPEND labels tsan)
    endif()
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    # No GigE adapter unless a test names one inside its own namespace: no discovery broadcast
    # ever leaves on the machine's network.
    PROPERTIES LABELS "${labels}" TIMEOUT 300 ENVIRONMENT "ZV_GIGE_ADAPTERS="
    DISCOVERY_TIMEOUT 60)
endfunction()
