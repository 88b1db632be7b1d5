if(TARGET murkglass_psd)
    murkglass_add_test(tst_psd
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_psd.cpp
        LIBS murkglass_psd Qt6::Gui)
endif()
