# The shipped folder bin/: what the suite delivers, and the file that sets its variables.
set(ZV_SHIPPED_DIR ${CMAKE_BINARY_DIR}/bin)
set(ZV_BENCH_DIR ${CMAKE_BINARY_DIR}/bench)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zorvin-env.sh.in ${ZV_SHIPPED_DIR}/zorvin-env.sh @ONLY)

# zv_keep_out_of_shipping(<source folder>): programs and modules made for tests (test doubles,
# helper programs: anything in a tests folder or named *_helper) go to tests/, benchmarks to
# bench/, so that a consumer pointed at bin/ finds the suite alone. Walks the folders below too.
function(zv_keep_out_of_shipping folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  file(RELATIVE_PATH place ${CMAKE_SOURCE_DIR} ${folder})
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    if(place MATCHES "(^|/)bench(/|$)")
      set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZV_BENCH_DIR}
                                                 LIBRARY_OUTPUT_DIRECTORY ${ZV_BENCH_DIR})
    elseif(place MATCHES "(^|/)tests(/|$)" OR target MATCHES "_helper$")
      zv_test_output(${target})
    endif()
  endforeach()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    zv_keep_out_of_shipping(${subfolder})
  endforeach()
endfunction()

# A consumer pointed at bin/ must find the suite alone: no test double, test or benchmark there.
if(BUILD_TESTING)
  add_test(NAME shipped_folder_holds_only_the_suite
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${ZV_SHIPPED_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/CheckShippedFolder.cmake)
  zv_test_environment(shipped_folder_holds_only_the_suite)
endif()
