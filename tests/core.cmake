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
murkglass_add_test(tst_sessionkeys
    SOURCES ${_core_tests}/tst_sessionkeys.cpp ${CMAKE_CURRENT_LIST_DIR}/testutil/StrongTesting.h
    LIBS murkglass_core)
# The program and an independent Python reader (python3-nacl, Debian's system Python)
# read each other's strong files; the program's side is murkglass-bench.
find_program(MURKGLASS_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT MURKGLASS_SYSTEM_PYTHON)
    find_program(MURKGLASS_SYSTEM_PYTHON python3 REQUIRED)
endif()
add_test(NAME tst_strong_interop
    COMMAND ${MURKGLASS_SYSTEM_PYTHON} ${_core_tests}/strong/interop.py $<TARGET_FILE:murkglass-bench>)
set_tests_properties(tst_strong_interop PROPERTIES TIMEOUT 600)
# murkglass-bench goes through the core's regular-file rule before it calls the core.
add_test(NAME tst_bench_refuses_non_regular_files
    COMMAND ${MURKGLASS_SYSTEM_PYTHON} ${_core_tests}/benchtool/refuses_non_regular_files.py $<TARGET_FILE:murkglass-bench>)
set_tests_properties(tst_bench_refuses_non_regular_files PROPERTIES TIMEOUT 300)
