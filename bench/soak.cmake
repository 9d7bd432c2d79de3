# Both panels of the real window under two-way traffic for minutes, watching memory and errors;
# run by hand.
qt_add_executable(bench_soak bench_soak.cpp)
target_link_libraries(bench_soak PRIVATE tessaline_benchsupport tessaline_serialwindow)
