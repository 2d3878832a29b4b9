# zv_add_gui_test(<name> <executable target> [ENVIRONMENT <VAR=value>...])
# Runs a GUI test program under an Xvfb server of its own (screen 1920x1040x24, display number
# chosen by the server through -displayfd), so parallel tests never share a display and window
# placement is computed on a known screen.
set(ZV_XVFB_RUN ${CMAKE_CURRENT_LIST_DIR}/zv-xvfb-run.sh)

function(zv_add_gui_test name target)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT;LABELS" ${ARGN})
  add_test(NAME ${name} COMMAND sh ${ZV_XVFB_RUN} $<TARGET_FILE:${target}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS "gui;${ARG_LABELS}")
  zv_test_environment(${name} ${ARG_ENVIRONMENT})
endfunction()
