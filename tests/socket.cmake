# The socket component against real peers on the loopback interface.
target_sources(tessaline_testsupport PRIVATE support/DatagramBurst.h support/DatagramBurst.cpp)
tessaline_add_test(winsock LIBS tessaline_socket)
