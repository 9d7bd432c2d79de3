# The network panel driven through the real window against loopback peers.
target_sources(tessaline_testsupport PRIVATE support/LoopbackPeer.h support/LoopbackPeer.cpp)

tessaline_add_test(networkpanel LIBS tessaline_app)
