# The real program in a real X server (Xvfb), driven with xdotool; screenshots go to
# e2e-artifacts/ in the build folder.
add_test(NAME e2e_lock_view_unlock
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/run-e2e.sh $<TARGET_FILE:murkglass> ${CMAKE_BINARY_DIR}/e2e-artifacts)
set_tests_properties(e2e_lock_view_unlock PROPERTIES TIMEOUT 300)
# Started with a photo on the command line, as a file manager starts it.
add_test(NAME e2e_open_from_command_line
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/run-e2e-open.sh $<TARGET_FILE:murkglass> ${CMAKE_BINARY_DIR}/e2e-artifacts)
set_tests_properties(e2e_open_from_command_line PROPERTIES TIMEOUT 300)
