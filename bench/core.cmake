# murkglass-bench: runs one protection core routine on one file and prints its wall
# time; bench/run-core drives it against openssl. It also locks in the strong format.
add_executable(murkglass-bench ${CMAKE_CURRENT_LIST_DIR}/murkglass-bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StrongCommands.cpp ${CMAKE_CURRENT_LIST_DIR}/StrongCommands.h)
target_link_libraries(murkglass-bench PRIVATE murkglass_core)
