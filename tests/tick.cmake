# The window's tick with both panels live: a pseudo-terminal and a loopback peer.
target_sources(tessaline_serialwindow PRIVATE support/WatchedSocket.h support/WatchedSocket.cpp)

tessaline_add_test(tick LIBS tessaline_serialwindow)
