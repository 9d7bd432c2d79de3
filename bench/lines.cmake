# What watching a port's input lines costs while it is open; run by hand under the modem shim.
qt_add_executable(bench_lines bench_lines.cpp)
target_link_libraries(bench_lines PRIVATE tessaline_session tessaline_serialcomm
    tessaline_testsupport)
add_dependencies(bench_lines modem_shim)
