# Throughput of the payload rules on large boxes and arrivals; run by hand, not by ctest.
add_executable(bench_payload bench_payload.cpp)
target_link_libraries(bench_payload PRIVATE tessaline_payload benchmark::benchmark)
