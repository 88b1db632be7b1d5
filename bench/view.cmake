# murkglass-viewbench: times showing a big photo, plain and protected, at 100% and
# fitted, through the real image file object and image pane, and filling the file
# list for a big folder; bench/run-view makes the photo and runs it.
if(TARGET murkglass_mainwindow)
    add_executable(murkglass-viewbench ${CMAKE_CURRENT_LIST_DIR}/murkglass-viewbench.cpp)
    target_link_libraries(murkglass-viewbench PRIVATE murkglass_mainwindow)
endif()
