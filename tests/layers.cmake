# No source file includes a header of a layer above its own (tests/layers/check-includes.py).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
    add_test(NAME layers_include_downward
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/layers/check-includes.py ${PROJECT_SOURCE_DIR})
endif()
