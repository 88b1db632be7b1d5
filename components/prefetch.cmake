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
