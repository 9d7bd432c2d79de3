# The socket component against real peers on the loopback interface.
tessaline_add_test(winsock LIBS tessaline_socket)
