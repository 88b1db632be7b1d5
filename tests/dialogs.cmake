# Dialogs and shell helpers, driven through the window system offscreen.
murkglass_add_test(tst_privacykeydialog SOURCES tst_privacykeydialog.cpp LIBS murkglass_dialogs)

# The same layout checks on a 120 dpi screen, where twips no longer map 15 to a pixel.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/screen-120dpi.json
    [=[{"screens":[{"name":"s","x":0,"y":0,"width":1280,"height":800,"logicalDpi":120,"logicalBaseDpi":120,"dpr":1}]}]=])
add_test(NAME tst_privacykeydialog_120dpi COMMAND tst_privacykeydialog layout)
set_tests_properties(tst_privacykeydialog_120dpi PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_BINARY_DIR}/screen-120dpi.json;MURKGLASS_EXPECT_DPI=120"
    TIMEOUT 600)

murkglass_add_test(tst_progress SOURCES tst_progress.cpp LIBS murkglass_dialogs)

# UrlRecorder.h is listed so that moc reads it.
murkglass_add_test(tst_about SOURCES tst_about.cpp testutil/UrlRecorder.h LIBS murkglass_dialogs)
target_compile_definitions(tst_about PRIVATE
    EXPECTED_VERSION="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}"
    EXPECTED_WEB_ADDRESS="${MURKGLASS_WEB_ADDRESS}")

murkglass_add_test(tst_modmain SOURCES tst_modmain.cpp testutil/UrlRecorder.h LIBS murkglass_shell)
