# Floods at the real window against plain readers and writers, and start-up against a bare Qt
# window; run by bench.sh in a Release build, not by ctest.
qt_add_executable(bench_flood bench_flood.cpp
    FloodCheck.h FloodCheck.cpp
    FloodReader.h FloodReader.cpp
    FloodResult.h FloodResult.cpp
    FloodTable.h FloodTable.cpp
    FloodTraffic.h FloodTraffic.cpp
    FloodWindow.h FloodWindow.cpp
    PlainFloods.h PlainFloods.cpp
)
target_link_libraries(bench_flood PRIVATE tessaline_benchsupport tessaline_serialwindow
    tessaline_largepages)
qt_add_executable(bench_barewindow bench_barewindow.cpp)
target_link_libraries(bench_barewindow PRIVATE tessaline_widgets Qt6::Widgets Qt6::Test)
