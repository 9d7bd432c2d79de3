#pragma once

#include "app/CommandLine.h"

#include <QString>

class Form1;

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
// last run left and keeps it; SIGTERM, SIGHUP and SIGINT close the window. False, with the
// window closed again, when the recording asked for cannot start.
bool Main(const StartOptions &options = {});
// Starts recording both panels into folder (made when missing); says on stderr why a panel
// cannot.
bool RecordBothPanels(Form1 &form, const QString &folder);
