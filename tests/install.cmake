# Installs into a scratch prefix and checks the program, help page, icons, desktop
# entry, metainfo and the Debian package.
add_test(NAME install_layout
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/check-install.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(install_layout PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
