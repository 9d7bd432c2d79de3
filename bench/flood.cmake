# Floods at the real window against plain readers, and start-up against a bare Qt window; run by
# bench.sh in a Release build, not by ctest.
qt_add_executable(bench_flood bench_flood.cpp)
target_link_libraries(bench_flood PRIVATE tessaline_app tessaline_benchsupport Qt6::Test)
qt_add_executable(bench_barewindow bench_barewindow.cpp)
target_link_libraries(bench_barewindow PRIVATE tessaline_widgets Qt6::Widgets Qt6::Test)
