if(TARGET murkglass_components)
    murkglass_add_test(tst_imageview SOURCES tst_imageview.cpp LIBS murkglass_components)
    murkglass_add_test(tst_foldertree SOURCES tst_foldertree.cpp LIBS murkglass_components)
endif()
