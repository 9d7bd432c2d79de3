# What following the adapters costs: one scan of the system's ports, of a device tree, the port
# list's descriptions made again after it, and an idle second; run by hand.
qt_add_executable(bench_adapters bench_adapters.cpp)
target_link_libraries(bench_adapters PRIVATE tessaline_serialcomm tessaline_testsupport
    benchmark::benchmark)
