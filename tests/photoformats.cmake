# The HEIF/AVIF and JPEG XL readers on their own, and the three formats through the
# main window: listed, shown plain and protected, locked and unlocked.
if(TARGET murkglass_heif)
    murkglass_add_test(tst_heif
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_heif.cpp
        LIBS murkglass_heif Qt6::Gui)
endif()
if(TARGET murkglass_jxl)
    murkglass_add_test(tst_jxl
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_jxl.cpp
        LIBS murkglass_jxl Qt6::Gui)
endif()
if(TARGET murkglass_mainwindow)
    murkglass_add_test(tst_photoformats
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_photoformats.cpp
        LIBS murkglass_mainwindow)
    # The main window's tests' screen (tests/mainwindow.cmake writes it).
    set_tests_properties(tst_photoformats PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_BINARY_DIR}/mainwindow-screen.json")
endif()
