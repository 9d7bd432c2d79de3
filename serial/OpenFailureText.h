#pragma once

#include <QString>

struct OpenFailure;

// The open-failure message's informative text: the device, the system's reason, and what the
// user can do about a refused permission or a port another program holds.
QString OpenFailureText(const OpenFailure &failure);
