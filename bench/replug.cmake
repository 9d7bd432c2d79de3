# What looking for a lost port's device costs while reconnecting is on; run by hand.
qt_add_executable(bench_replug bench_replug.cpp)
target_link_libraries(bench_replug PRIVATE tessaline_session tessaline_testsupport)
