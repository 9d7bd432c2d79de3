# The network panel driven through the real window against loopback peers.
