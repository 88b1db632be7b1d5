# The Debian package: `cpack -G DEB` in a build folder (after building) makes
# murkglass_<version>_<arch>.deb holding everything `cmake --install` puts in place,
# under /usr.
include_guard(GLOBAL)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "murkglass")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Murkglass developers")
set(CPACK_PACKAGE_CONTACT "The Murkglass developers <maintainers@murkglass.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The body of the Debian description; CPack puts the summary above it.
set(CPACK_PACKAGE_DESCRIPTION
    "Murkglass shows a folder tree, the image files of the chosen folder and the
selected picture at 50%, 100%, 200% or fitted to the window. It reads
${MURKGLASS_FORMAT_NAMES} files.

It locks image files in place under a password (the privacy key) and unlocks
them again. Locked pictures can still be browsed after giving the key, for each
picture or once for a session; they are decrypted into memory only. The
protection uses a 40-bit RC4 key: it keeps casual viewers out, not a determined
attacker.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "murkglass")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# RelWithDebInfo is the default build: ship the binaries without their debug data.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MURKGLASS_WEB_ADDRESS}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The Qt libraries the program links come from dpkg-shlibdeps. Two sets of plugins
# are loaded at run time and so escape it: the platform plugins (libqt6gui6 only
# recommends them, and without xcb the window cannot open) and the TIFF reader.
find_program(MURKGLASS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MURKGLASS_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    message(STATUS "dpkg-shlibdeps not found: the Debian package will list only its plugin dependencies")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins")
# Help > Using Murkglass hands the page to the desktop's opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

include(CPack)
