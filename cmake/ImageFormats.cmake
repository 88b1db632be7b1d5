# The image formats the program reads: the one table that the file list, the folder
# commands, the desktop entry's MIME types and the help page's format list all come
# from. The top-level CMakeLists.txt includes it before any subdirectory.
#
# murkglass_image_format(<name> EXTENSIONS <ext>... MIME <type>... [NOTE <text>])
#   name        what the help page calls the format
#   EXTENSIONS  file name endings without the dot, lower case (any letter case matches)
#   MIME        the MIME types the desktop entry offers to open
#   NOTE        an optional remark for the help page
#
# After the table:
#   MURKGLASS_FORMAT_CPP_ROWS   C++ initialisers for model/ImageFormatTable.cpp.in
#   MURKGLASS_FORMAT_MIME_TYPES the desktop entry's MimeType value
#   MURKGLASS_FORMAT_HTML_ROWS  the help page's table rows
#   MURKGLASS_FORMAT_NAMES      "JPEG, GIF, ... and Windows icon", for descriptions

set(MURKGLASS_FORMAT_CPP_ROWS "")
set(MURKGLASS_FORMAT_MIME_TYPES "")
set(MURKGLASS_FORMAT_HTML_ROWS "")
set(MURKGLASS_FORMAT_NAME_LIST "")

function(murkglass_image_format name)
    cmake_parse_arguments(F "" "NOTE" "EXTENSIONS;MIME" ${ARGN})
    if(NOT F_EXTENSIONS OR NOT F_MIME)
        message(FATAL_ERROR "Image format ${name} needs EXTENSIONS and MIME")
    endif()
    list(JOIN F_EXTENSIONS "\"), QStringLiteral(\"" cpp_exts)
    list(JOIN F_MIME "\"), QStringLiteral(\"" cpp_mimes)
    string(APPEND MURKGLASS_FORMAT_CPP_ROWS
        "        {QStringLiteral(\"${name}\"), {QStringLiteral(\"${cpp_exts}\")}, {QStringLiteral(\"${cpp_mimes}\")}},\n")
    foreach(type IN LISTS F_MIME)
        string(APPEND MURKGLASS_FORMAT_MIME_TYPES "${type};")
    endforeach()
    list(TRANSFORM F_EXTENSIONS PREPEND "." OUTPUT_VARIABLE dotted)
    list(JOIN dotted ", " html_exts)
    if(F_NOTE)
        string(APPEND html_exts " (${F_NOTE})")
    endif()
    string(APPEND MURKGLASS_FORMAT_HTML_ROWS "  <tr><td>${name}</td><td>${html_exts}</td></tr>\n")
    list(APPEND MURKGLASS_FORMAT_NAME_LIST "${name}")
    set(MURKGLASS_FORMAT_NAME_LIST "${MURKGLASS_FORMAT_NAME_LIST}" PARENT_SCOPE)
    set(MURKGLASS_FORMAT_CPP_ROWS "${MURKGLASS_FORMAT_CPP_ROWS}" PARENT_SCOPE)
    set(MURKGLASS_FORMAT_MIME_TYPES "${MURKGLASS_FORMAT_MIME_TYPES}" PARENT_SCOPE)
    set(MURKGLASS_FORMAT_HTML_ROWS "${MURKGLASS_FORMAT_HTML_ROWS}" PARENT_SCOPE)
endfunction()

murkglass_image_format("JPEG" EXTENSIONS jpg jpeg jpe jfif MIME image/jpeg image/pjpeg)
murkglass_image_format("GIF" EXTENSIONS gif MIME image/gif)
murkglass_image_format("BMP" EXTENSIONS bmp MIME image/bmp image/x-bmp)
murkglass_image_format("TIFF" EXTENSIONS tif tiff MIME image/tiff)
murkglass_image_format("PNG" EXTENSIONS png MIME image/png)
murkglass_image_format("WebP" EXTENSIONS webp MIME image/webp)
murkglass_image_format("HEIF" EXTENSIONS heic heif MIME image/heic image/heif
    NOTE "HEIC photos from phones and cameras: the file's main picture")
murkglass_image_format("AVIF" EXTENSIONS avif MIME image/avif NOTE "the first picture of an animation")
murkglass_image_format("JPEG XL" EXTENSIONS jxl MIME image/jxl NOTE "the first frame of an animation")
murkglass_image_format("PSD" EXTENSIONS psd MIME image/vnd.adobe.photoshop
    NOTE "the flattened picture that the file stores")
murkglass_image_format("Windows icon" EXTENSIONS ico MIME image/x-icon image/vnd.microsoft.icon)

list(POP_BACK MURKGLASS_FORMAT_NAME_LIST last_format)
list(JOIN MURKGLASS_FORMAT_NAME_LIST ", " MURKGLASS_FORMAT_NAMES)
string(APPEND MURKGLASS_FORMAT_NAMES " and ${last_format}")
unset(last_format)
