#pragma once

#include <QtGlobal>

class Form1;

// The network panel brought up as a user does it, over loopback: the mode ticked, the address
// and port typed, the button clicked. Each waits until the status shows the link up and says
// whether it did.

// A TCP client of 127.0.0.1 at the port; the far end must take the connection meanwhile.
bool connectPanel(Form1 &form, quint16 port);
// A TCP server listening at the port.
bool listenPanel(Form1 &form, quint16 port);
// A UDP peer bound to the port, sending to 127.0.0.1 at the same port.
bool bindPanel(Form1 &form, quint16 port);
