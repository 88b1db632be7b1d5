# Tests of the protection core: code page, cipher session, protected file routines,
# and their behaviour on bad input, a full disk and a killed process.
set(_core_tests ${CMAKE_CURRENT_LIST_DIR})
murkglass_add_test(tst_cipher
    SOURCES ${_core_tests}/tst_cipher.cpp ${_core_tests}/core_testutil.h
    LIBS murkglass_core)
murkglass_add_test(tst_protectedfile
    SOURCES ${_core_tests}/tst_protectedfile.cpp ${_core_tests}/core_testutil.h
    LIBS murkglass_core)
murkglass_add_test(tst_corecrash
    SOURCES ${_core_tests}/tst_corecrash.cpp ${_core_tests}/core_testutil.h
    LIBS murkglass_core)
murkglass_add_test(tst_strongformat
    SOURCES ${_core_tests}/tst_strongformat.cpp ${_core_tests}/core_testutil.h
    LIBS murkglass_core)
