if(TARGET murkglass_model)
    murkglass_add_test(tst_kestfile SOURCES tst_kestfile.cpp LIBS murkglass_model)
    murkglass_add_test(tst_viewfile SOURCES tst_viewfile.cpp LIBS murkglass_model)
    murkglass_add_test(tst_folderentries SOURCES tst_folderentries.cpp LIBS murkglass_model)
endif()
if(TARGET murkglass_formats)
    murkglass_add_test(tst_imageformats SOURCES tst_imageformats.cpp
        LIBS murkglass_formats murkglass_psd murkglass_heif murkglass_jxl Qt6::Gui)
endif()
