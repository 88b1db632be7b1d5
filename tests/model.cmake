if(TARGET murkglass_model)
    murkglass_add_test(tst_kestfile SOURCES tst_kestfile.cpp LIBS murkglass_model)
    murkglass_add_test(tst_viewfile SOURCES tst_viewfile.cpp LIBS murkglass_model)
endif()
