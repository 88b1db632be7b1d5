# Where the installed program and its data live. The top-level CMakeLists.txt
# includes it before any subdirectory, so every directory sees these values.
#
#   MURKGLASS_HELP_NAME            help/murkglasshelp.htm: the help page beside the
#                                  executable in the build tree
#   MURKGLASS_INSTALL_DATA_DIR     share/murkglass (relative to the install prefix)
#   MURKGLASS_INSTALL_HELP_DIR     share/murkglass/help
#   MURKGLASS_INSTALLED_HELP       absolute path of the installed help page for the
#                                  prefix chosen at configure time
#   MURKGLASS_HELP_FROM_BINDIR     the installed help page relative to the folder of
#                                  the installed executable (../share/murkglass/help/
#                                  murkglasshelp.htm); right for any prefix, including
#                                  the one a package or `cmake --install --prefix` uses
include(GNUInstallDirs)

set(MURKGLASS_HELP_NAME "help/murkglasshelp.htm")
set(MURKGLASS_INSTALL_DATA_DIR "${CMAKE_INSTALL_DATADIR}/murkglass")
set(MURKGLASS_INSTALL_HELP_DIR "${MURKGLASS_INSTALL_DATA_DIR}/help")
set(MURKGLASS_INSTALLED_HELP "${CMAKE_INSTALL_FULL_DATADIR}/murkglass/${MURKGLASS_HELP_NAME}")

# Relative to the executable rather than absolute: the package is built with one
# prefix in mind (/usr) while the tree may have been configured for another.
file(RELATIVE_PATH MURKGLASS_HELP_FROM_BINDIR
    "${CMAKE_INSTALL_FULL_BINDIR}" "${MURKGLASS_INSTALLED_HELP}")

# The desktop id: the installed .desktop file is <id>.desktop and the metainfo file
# <id>.metainfo.xml, so software centres tie the two together.
set(MURKGLASS_APP_ID "io.github.murkglass.Murkglass")
