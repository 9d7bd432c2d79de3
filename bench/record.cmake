# What recording costs the receiving thread, and the read rate of a file to send; run by hand.
qt_add_executable(bench_record bench_record.cpp)
target_link_libraries(bench_record PRIVATE tessaline_recording tessaline_socket tessaline_testsupport
    benchmark::benchmark)
