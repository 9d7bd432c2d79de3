# Faults and floods through the real window: both panels, a pseudo-terminal and loopback peers.
tessaline_add_test(faults LIBS tessaline_serialwindow)
