#include "app/CommandLine.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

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

} // namespace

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
    if (!displayNamed(parser)) {
        print(stderr,
            QStringLiteral("tessaline: no display to open the window on: neither DISPLAY nor "
                           "WAYLAND_DISPLAY is set\n"));
        return { noDisplayStatus, {} };
    }
    return { std::nullopt, { parser.value(record), !parser.isSet(noRestore) } };
}
