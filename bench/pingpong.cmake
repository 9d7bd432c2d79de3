# Two windows' network panels answering each other with automatic replies; run by hand.
qt_add_executable(bench_pingpong bench_pingpong.cpp)
target_link_libraries(bench_pingpong PRIVATE tessaline_benchsupport tessaline_serialwindow)
