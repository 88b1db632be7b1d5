# The main window, offscreen on a 1280x800 screen at 96 dpi (15 twips a pixel), so
# the default geometry and the twips of the layout are known numbers.
if(TARGET murkglass_mainwindow)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/mainwindow-screen.json
        [=[{"screens":[{"name":"s","x":0,"y":0,"width":1280,"height":800,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]}]=])
    foreach(area startup browse session lock filecommands view open strong ahead keys)
        murkglass_add_test(tst_mainwindow_${area} SOURCES tst_mainwindow_${area}.cpp LIBS murkglass_mainwindow)
        set_tests_properties(tst_mainwindow_${area} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_BINARY_DIR}/mainwindow-screen.json")
    endforeach()
    # The command line options are tried on the program itself.
    add_dependencies(tst_mainwindow_open murkglass)
    target_compile_definitions(tst_mainwindow_open PRIVATE
        MURKGLASS_EXE="$<TARGET_FILE:murkglass>" MURKGLASS_VERSION="${PROJECT_VERSION}")
    # A stand-in image format that records the cursor while an image is decoded.
    qt_add_plugin(murkglass_test_cursorprobe STATIC CLASS_NAME CursorProbePlugin)
    target_sources(murkglass_test_cursorprobe PRIVATE
        testutil/cursorprobe/cursorprobe.json
        testutil/cursorprobe/CursorProbePlugin.cpp testutil/cursorprobe/CursorProbePlugin.h)
    target_include_directories(murkglass_test_cursorprobe PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/testutil/cursorprobe)
    target_link_libraries(murkglass_test_cursorprobe PUBLIC Qt6::Gui)
    target_link_libraries(tst_mainwindow_browse PRIVATE murkglass_test_cursorprobe)
    # A session played in the window, then the process's memory searched for what it
    # must no longer hold. Its own main() starts it the way the program starts.
    murkglass_add_test(tst_memoryscan SOURCES tst_memoryscan.cpp testutil/ProcessMemoryScan.h
        LIBS murkglass_mainwindow)
    set_tests_properties(tst_memoryscan PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_BINARY_DIR}/mainwindow-screen.json;GLIBC_TUNABLES=glibc.malloc.mxfast=128")
    murkglass_add_test(tst_lockoutcometext SOURCES tst_lockoutcometext.cpp LIBS murkglass_mainwindow)
    # UrlRecorder.h is listed so that moc reads it.
    target_sources(tst_mainwindow_filecommands PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/testutil/UrlRecorder.h)
endif()
