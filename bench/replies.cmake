# What automatic replies cost: request and reply over loopback TCP, and a flood with 100 rules;
# run by hand.
qt_add_executable(bench_replies bench_replies.cpp)
target_link_libraries(bench_replies PRIVATE tessaline_benchsupport tessaline_session
    tessaline_testsupport)
