# The cache of decoded images and decoding ahead; the protected files' part needs
# the model.
if(TARGET murkglass_components)
    murkglass_add_test(tst_encodedimage SOURCES tst_encodedimage.cpp LIBS murkglass_components)
endif()
if(TARGET murkglass_components AND TARGET murkglass_model)
    murkglass_add_test(tst_imagecache SOURCES tst_imagecache.cpp LIBS murkglass_components murkglass_model)
endif()
