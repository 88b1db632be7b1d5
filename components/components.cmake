# The image pane and the folder tree, behind the interfaces the main window uses.
add_library(murkglass_components STATIC
    ImageDisplay.h
    FolderTree.h
    EncodedImage.cpp EncodedImage.h
    ImageCanvas.cpp ImageCanvas.h
    ImageCompleteness.cpp ImageCompleteness.h
    ImagePrinting.cpp ImagePrinting.h
    ImageView.cpp ImageView.h
    ImageZoom.cpp ImageZoom.h
    PanningScrollArea.cpp PanningScrollArea.h
    FolderTreeView.cpp FolderTreeView.h
    UserInputTreeView.cpp UserInputTreeView.h)
target_include_directories(murkglass_components PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# The protection core's file opening: only regular files are read.
target_link_libraries(murkglass_components PUBLIC murkglass_core Qt6::Widgets Qt6::PrintSupport)
# The PSD reader is a static image-format plugin; with it, the pane reads PSD files
# like any other format.
if(TARGET murkglass_psd)
    target_link_libraries(murkglass_components PUBLIC murkglass_psd)
    target_compile_definitions(murkglass_components PUBLIC MURKGLASS_HAVE_PSD)
endif()
# The HEIF/AVIF and JPEG XL readers are static image-format plugins that register
# themselves; linked whole, they are in every program that has the pane.
target_link_libraries(murkglass_components PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,murkglass_heif,murkglass_jxl>")
