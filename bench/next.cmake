# murkglass-nextbench: times going to the next image in the real main window, plain
# and protected, fitted and at 100%, and zooming and resizing with a large photo;
# bench/run-next makes the photos and runs it.
if(TARGET murkglass_mainwindow)
    add_executable(murkglass-nextbench ${CMAKE_CURRENT_LIST_DIR}/murkglass-nextbench.cpp)
    target_link_libraries(murkglass-nextbench PRIVATE murkglass_mainwindow Qt6::Test)
endif()
