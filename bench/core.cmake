# murkglass-bench: runs one protection core routine on one file and prints its wall
# time; bench/run-core drives it against openssl, in both protected formats.
add_executable(murkglass-bench ${CMAKE_CURRENT_LIST_DIR}/murkglass-bench.cpp)
target_link_libraries(murkglass-bench PRIVATE murkglass_core)
