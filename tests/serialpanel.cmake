# The serial panel driven through the real window with a pseudo-terminal behind a port.
