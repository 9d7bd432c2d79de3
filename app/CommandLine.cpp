#include "app/CommandLine.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <QList>
#include <QMutex>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int usageStatus = 2;
constexpr int noDisplayStatus = 1;

// Qt's own options, which its application objects take out of the command line: those with a
// value, then the switches.
constexpr const char *qtOptionsWithValue[] = { "platform", "platformpluginpath", "platformtheme",
    "plugin", "qwindowgeometry", "geometry", "qwindowtitle", "title", "qwindowicon", "icon",
    "style", "stylesheet", "session", "display", "name", "qmljsdebugger" };
constexpr const char *qtSwitches[] = { "reverse", "widgetcount", "sync", "testability" };

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The usage names the program as it was called, which the parser takes from an application
// object; a plain one needs no display.
QString helpText(const QCommandLineParser &parser, int argc, char *argv[])
{
    if (QCoreApplication::instance()) {
        return parser.helpText();
    }
    int count = argc;
    const QCoreApplication core(count, argv);
    return parser.helpText();
}

// Qt adds its own options to the help only through an application object of the kind that takes
// them, and then prints it and ends the program itself. The offscreen platform needs no display.
void showHelpWithQtOptions(QCommandLineParser &parser, char *argv[])
{
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    char *arguments[] = { argv[0], platform, offscreen, nullptr };
    int count = 3;
    const QApplication app(count, arguments);
    parser.process({ QApplication::arguments().constFirst(), QStringLiteral("--help-all") });
}

bool displayNamed(const QCommandLineParser &parser)
{
    return parser.isSet(QStringLiteral("platform")) || parser.isSet(QStringLiteral("display"))
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("DISPLAY");
}

// Why the recorder could not make its files in the folder, asked without making anything: the
// folder, or the nearest one above it that exists, must take new entries. Empty when it can.
QString recordFolderFault(const QString &folder)
{
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    forever
    {
        const QByteArray name = QFile::encodeName(path);
        struct stat status = {};
        if (::stat(name.constData(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                return qt_error_string(ENOTDIR);
            }
            if (::faccessat(AT_FDCWD, name.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
                return qt_error_string(errno);
            }
            return {};
        }
        const int error = errno;
        const QString parent = QFileInfo(path).path();
        if (error != ENOENT || parent == path) {
            return qt_error_string(error);
        }
        path = parent;
    }
}

struct HeldWarning
{
    QtMsgType type;
    QByteArray category;
    QString message;
};

QtMessageHandler previousHandler = nullptr;
QMutex heldWarningsLock;
QList<HeldWarning> heldWarnings;

// Qt's own list of its platform plugins says nothing of the display, so a platform's own words
// come first.
QString displayFailure(const QString &fatal)
{
    for (const HeldWarning &warning : std::as_const(heldWarnings)) {
        if (warning.category != "qt.qpa.plugin") {
            return warning.message.trimmed();
        }
    }
    const QString first = heldWarnings.isEmpty() ? fatal : heldWarnings.constFirst().message;
    return first.section(u'\n', 0, 0).trimmed();
}

QString displaysNamed()
{
    QStringList named;
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" }) {
        if (qEnvironmentVariableIsSet(name)) {
            named << QStringLiteral("%1=%2").arg(QLatin1String(name), qEnvironmentVariable(name));
        }
    }
    return named.join(QStringLiteral(", "));
}

void holdWhileOpeningDisplay(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QMutexLocker locker(&heldWarningsLock);
    if (type != QtFatalMsg) {
        heldWarnings.append({ type, QByteArray(context.category), message });
        return;
    }
    const QString named = displaysNamed();
    print(stderr,
        QStringLiteral("tessaline: cannot reach the display to open the window on%1: %2\n")
            .arg(named.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(named),
                displayFailure(message)));
    std::_Exit(noDisplayStatus);
}

} // namespace

void BeginOpeningDisplay()
{
    heldWarnings.clear();
    previousHandler = qInstallMessageHandler(holdWhileOpeningDisplay);
}

void EndOpeningDisplay()
{
    qInstallMessageHandler(previousHandler);
    const QMutexLocker locker(&heldWarningsLock);
    for (const HeldWarning &warning : std::as_const(heldWarnings)) {
        const QMessageLogContext context(nullptr, 0, nullptr, warning.category.constData());
        previousHandler(warning.type, context, warning.message);
    }
    heldWarnings.clear();
}

StartRequest ReadCommandLine(int argc, char *argv[])
{
    QCommandLineParser parser;
    // Qt's options are words after one dash (-platform), so such a word is one long option.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Tests serial devices and TCP/UDP peers from one window."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption record(QStringLiteral("record"),
        QStringLiteral("records both panels' traffic into DIR from start-up"),
        QStringLiteral("DIR"));
    parser.addOption(record);
    const QCommandLineOption noRestore(QStringLiteral("no-restore"),
        QStringLiteral("starts with the default settings and leaves the kept ones untouched"));
    parser.addOption(noRestore);
    for (const char *name : qtOptionsWithValue) {
        QCommandLineOption option(QLatin1String(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : qtSwitches) {
        QCommandLineOption option { QLatin1String(name) };
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const bool parsed = parser.parse(arguments);
    if (!parsed || !parser.positionalArguments().isEmpty()) {
        const QString reason = parsed
            ? QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first())
            : parser.errorText();
        print(
            stderr, QStringLiteral("tessaline: %1\n\n").arg(reason) + helpText(parser, argc, argv));
        return { usageStatus, {} };
    }
    if (parser.isSet(QStringLiteral("help-all")) && !QCoreApplication::instance()) {
        showHelpWithQtOptions(parser, argv);
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        print(stdout, helpText(parser, argc, argv));
        return { EXIT_SUCCESS, {} };
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("tessaline " TESSALINE_VERSION "\n"));
        return { EXIT_SUCCESS, {} };
    }
    if (parser.isSet(record)) {
        // An empty folder would be the current one, which nobody names that way.
        const QString folder = parser.value(record);
        const QString fault = recordFolderFault(folder);
        if (folder.isEmpty() || !fault.isEmpty()) {
            print(stderr,
                folder.isEmpty()
                    ? QStringLiteral("tessaline: --record needs a folder, not an empty name\n")
                    : QStringLiteral("tessaline: cannot record into %1: %2\n").arg(folder, fault));
            return { usageStatus, {} };
        }
    }
    if (!displayNamed(parser)) {
        print(stderr,
            QStringLiteral("tessaline: no display to open the window on: neither DISPLAY nor "
                           "WAYLAND_DISPLAY is set\n"));
        return { noDisplayStatus, {} };
    }
    return { std::nullopt, { parser.value(record), !parser.isSet(noRestore) } };
}
