# Decoding off the window's thread, decoding ahead of need and the cache of
# decoded images.
target_sources(murkglass_components PRIVATE
    DecodedImageCache.cpp DecodedImageCache.h
    DecodeService.cpp DecodeService.h
    DecodeSize.cpp DecodeSize.h
    FileIdentity.cpp FileIdentity.h
    Prefetcher.cpp Prefetcher.h
    QuickPreview.cpp QuickPreview.h
    StoppableReader.cpp StoppableReader.h)
# The quick preview decodes a JPEG's reduced picture with libjpeg itself, handing
# out its rows as they come.
find_package(JPEG REQUIRED)
target_link_libraries(murkglass_components PRIVATE JPEG::JPEG)
