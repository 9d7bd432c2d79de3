#pragma once

#include "app/CommandLine.h"

#include <QString>

// Start-up: the program's data folder and the two built-in files written into it.

// The data folder for id 37 (created when missing), without a trailing separator; any other id,
// or no home to put it in, gives the empty text.
QString GetSpecialFolder(int folderId);
// Where the serial component looks up which device each port is.
QString PortTablePath();
// Writes each built-in file that is absent from the data folder; stops at the first that cannot
// be written. Returns whether both are now present.
bool ProvisionComponentFiles();
// Provisions the files, shows the window and, unless told not to, brings back the bench the
// last run left and keeps it.
void Main(const StartOptions &options = {});
