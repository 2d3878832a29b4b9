# Every fuzzer with seeds, for building them alone.
add_custom_target(zv_fuzzers)

# zv_fuzzer_instrument(<fuzzer>): libFuzzer's entry and coverage, with the address and undefined
# behaviour checks every fuzzer runs under.
function(zv_fuzzer_instrument target)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()

# zv_fuzz_seeds(<fuzzer> <seed files or folders...>)
# A libFuzzer target runs over its checked-in seeds as a test, then fuzzes from them for a fixed
# number of runs with a fixed seed, so that CI gives the same answer every time (label "fuzz").
function(zv_fuzz_seeds target)
  if(NOT TARGET ${target})
    return()
  endif()
  add_dependencies(zv_fuzzers ${target})
  set(folder ${CMAKE_BINARY_DIR}/fuzz)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${folder})
  set(corpus ${folder}/${target}_seeds)
  file(REMOVE_RECURSE ${corpus})
  file(MAKE_DIRECTORY ${corpus})
  file(COPY ${ARGN} DESTINATION ${corpus})
  add_test(NAME ${target}_seeds COMMAND ${target} -runs=0 ${corpus})
  # New inputs go to the first folder, never into the seeds; it starts empty on every run.
  set(found ${folder}/${target}_found)
  add_test(NAME ${target}_empty_found COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\"" sh ${found})
  add_test(NAME ${target}_runs
    COMMAND ${target} -seed=1 -runs=20000 -max_len=8192 -timeout=10 -rss_limit_mb=2048 ${found} ${corpus})
  set_tests_properties(${target}_empty_found PROPERTIES FIXTURES_SETUP ${target}_found)
  set_tests_properties(${target}_runs PROPERTIES FIXTURES_REQUIRED ${target}_found)
  set_tests_properties(${target}_seeds ${target}_empty_found ${target}_runs PROPERTIES LABELS fuzz TIMEOUT 600)
  # UndefinedBehaviorSanitizer reports and goes on unless told otherwise: a report fails the run.
  foreach(test ${target}_seeds ${target}_empty_found ${target}_runs)
    zv_test_environment(${test} UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)
  endforeach()
endfunction()
