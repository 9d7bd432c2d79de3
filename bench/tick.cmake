# Intervals of automatic sending through the real window, at a loopback receiver; run by hand.
qt_add_executable(bench_tick bench_tick.cpp)
target_link_libraries(bench_tick PRIVATE tessaline_benchsupport tessaline_serialwindow)
