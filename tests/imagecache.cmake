# The cache of decoded images and decoding ahead; the protected files' part needs
# the model.
if(TARGET murkglass_components)
    murkglass_add_test(tst_encodedimage SOURCES tst_encodedimage.cpp LIBS murkglass_components)
endif()
if(TARGET murkglass_components AND TARGET murkglass_model)
    # An image format whose reader a test can hold while it reads.
    qt_add_plugin(tst_gateformat STATIC CLASS_NAME GateImagePlugin)
    target_sources(tst_gateformat PRIVATE
        gateformat/gate.json gateformat/GateImageFormat.cpp gateformat/GateImageFormat.h)
    target_include_directories(tst_gateformat PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/gateformat)
    target_link_libraries(tst_gateformat PUBLIC Qt6::Gui)
    murkglass_add_test(tst_imagecache SOURCES tst_imagecache.cpp LIBS murkglass_components murkglass_model
        tst_gateformat)
endif()
