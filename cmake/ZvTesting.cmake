# Where test programs and test doubles (fake producers, test modules, helper programs) go:
# beside the tests, never in the shipped folder bin/.
set(ZV_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
file(MAKE_DIRECTORY ${ZV_TEST_DIR})

# What every test starts with: no GigE adapter and no camera of the machine's USB bus, so that no
# discovery broadcast leaves on the machine's network and no test sees a camera plugged in beside
# it. A test that wants adapters or a bus sets up its own (a namespace, an emulated bus) and names
# them itself.
set(ZV_TEST_ENVIRONMENT ZV_GIGE_ADAPTERS= ZV_U3V_USB=0)

# The threaded suites, which the ThreadSanitizer stage runs again.
set(ZV_TSAN_SUITES
  zv_os_tests
  zv_u3v_ctrl_test zv_u3v_event_test zv_u3v_stream_test zv_u3v_modules_test
  tlclass_unit_tests tlclass_producer_tests
  zv_capi_library_tests zv_capi_threads_tests)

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
    PROPERTIES LABELS "${labels}" TIMEOUT 300
    DISCOVERY_TIMEOUT 60)
  # A discovered test's property takes one list item only: the environment is set once ctest has
  # read the discovered names (into <name>_TESTS), by a file it includes after them.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${script} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${ZV_TEST_ENVIRONMENT}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# zv_test_environment(<test> [<VAR=value>...]): a test registered with add_test starts with
# ZV_TEST_ENVIRONMENT, then its own variables (which win where they name the same one).
function(zv_test_environment test)
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${ZV_TEST_ENVIRONMENT};${ARGN}")
endfunction()

# One test reads every registered test's environment back from ctest and checks the rule above.
if(BUILD_TESTING)
  add_test(NAME every_test_keeps_off_the_machines_cameras
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} "-DEXPECTED=${ZV_TEST_ENVIRONMENT}"
            -P ${CMAKE_CURRENT_LIST_DIR}/CheckTestEnvironment.cmake)
  zv_test_environment(every_test_keeps_off_the_machines_cameras)
endif()
