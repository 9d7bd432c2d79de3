/*
 * Runs start-up in a fixed order: the command line can end the program before Qt starts, the
 * translations need the application object, and the event loop is entered only once Main succeeds.
 */
#include "app/CommandLine.h"
#include "app/DesktopIdentity.h"
#include "app/Module1.h"
#include "app/QtTranslations.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    const StartRequest start = ReadCommandLine(argc, argv);
    if (start.exitStatus) {
        return *start.exitStatus;
    }
    BeginOpeningDisplay();
    QApplication app(argc, argv);
    EndOpeningDisplay();
    QApplication::setApplicationName(QStringLiteral("tessaline"));
    QApplication::setDesktopFileName(QStringLiteral(TESSALINE_APP_ID));
    QApplication::setWindowIcon(ProgramIcon());
    InstallQtTranslations();
    if (!Main(start.options)) {
        return 2;
    }
    return QApplication::exec();
}
