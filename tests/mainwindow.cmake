# The main window, offscreen on a 1280x800 screen at 96 dpi (15 twips a pixel), so
# the default geometry and the twips of the layout are known numbers.
if(TARGET murkglass_mainwindow)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/mainwindow-screen.json
        [=[{"screens":[{"name":"s","x":0,"y":0,"width":1280,"height":800,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]}]=])
    foreach(area startup browse session lock filecommands)
        murkglass_add_test(tst_mainwindow_${area} SOURCES tst_mainwindow_${area}.cpp LIBS murkglass_mainwindow)
        set_tests_properties(tst_mainwindow_${area} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_BINARY_DIR}/mainwindow-screen.json")
    endforeach()
    murkglass_add_test(tst_lockoutcometext SOURCES tst_lockoutcometext.cpp LIBS murkglass_mainwindow)
    # UrlRecorder.h is listed so that moc reads it.
    target_sources(tst_mainwindow_filecommands PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/testutil/UrlRecorder.h)
endif()
