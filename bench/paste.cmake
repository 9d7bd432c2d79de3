# A long paste into the real window's send box and the keys typed after it; run by hand.
qt_add_executable(bench_paste bench_paste.cpp)
target_link_libraries(bench_paste PRIVATE tessaline_benchsupport tessaline_serialwindow)
