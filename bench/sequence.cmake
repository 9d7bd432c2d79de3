# What a command list's sequence costs beyond a plain write and read; run by hand.
qt_add_executable(bench_sequence bench_sequence.cpp)
target_link_libraries(bench_sequence PRIVATE tessaline_session tessaline_testsupport)
