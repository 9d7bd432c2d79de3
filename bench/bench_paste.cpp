// How long a paste into a send box holds up the real window, how much memory it takes, and then
// how long each key typed after it takes: one line without a blank or a break at growing sizes,
// a one-line hex dump, and for comparison a box of many lines. Each paste goes through the
// clipboard with Ctrl+V, as a user's does. Each case runs in a child process of its own, so its
// peak RSS is its own. A case whose box does not read back exactly what was pasted and typed
// fails the run.
//
//     bench_paste [largest line in kB]     (default 10240)

#include "app/Form1.h"
#include "bench/StallProbe.h"
#include "session/SendBoxBytes.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/ServeEvents.h"
#include "widgets/TextArea.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int keys = 5;
// Long enough after each event for what follows a change late (the settings are written half a
// second after it) to show in the stall.
constexpr int settleMs = 800;

struct Case
{
    const char *name;
    const char *kind; // "line", "hex" or "lines"
    int kb;
};

QString caseText(const QString &kind, int kb)
{
    const qsizetype size = qsizetype(kb) * 1024;
    const QString unit = kind == u"hex" ? QStringLiteral("3F A0 7C 11 ")
        : kind == u"lines"              ? QStringLiteral("0123456789 abcdefghij the same line\n")
                                        : QStringLiteral("0123456789ABCDEF");
    return unit.repeated(size / unit.size() + 1).left(size);
}

// Milliseconds until the window has handled what the action gave it, painting included.
template<class Action> double handled(Action action)
{
    QElapsedTimer timer;
    timer.start();
    action();
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

long peakRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child: one paste and the keys after it, then the box converted for sending as automatic
// sending does, a piece per turn of the event loop. Prints
// "RESULT stall-ms rss-kB key-ms convert-stall-ms converted-rss-kB complete", each peak RSS
// before the run checks what the box holds.
int runCase(const QString &kind, int kb)
{
    SerialWindow window;
    if (!window.isValid()) {
        return 1;
    }
    Form1 &form = window.form();
    TextArea *box = form.TCPSeText;
    QString text = caseText(kind, kb);
    box->setText(QString());
    serveEvents(100);
    QGuiApplication::clipboard()->setText(text);
    box->setFocus();
    serveEvents(100);

    // The paste itself, then whatever it leaves for later.
    double stall = handled([box] { QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier); });
    stall = std::max(stall, serveUntil([] { return false; }, settleMs).longestMs);

    std::vector<double> typing;
    for (int key = 0; key < keys; ++key) {
        typing.push_back(handled([box] { QTest::keyClick(box, Qt::Key_A); }));
        stall = std::max(stall, serveUntil([] { return false; }, settleMs).longestMs);
    }
    std::sort(typing.begin(), typing.end());

    const long typedRssKb = peakRssKb();
    SendBoxBytes sendBytes(box);
    QElapsedTimer converting;
    converting.start();
    const bool firstReady = sendBytes.ready(SendBoxBytes::Form::Text);
    double convertStall = double(converting.nsecsElapsed()) / 1e6;
    if (!firstReady) {
        convertStall = std::max(convertStall,
            serveUntil([&sendBytes] { return sendBytes.ready(SendBoxBytes::Form::Text); }, 60000)
                .longestMs);
    }

    const long convertedRssKb = peakRssKb();
    // What the box holds: the lines with CR LF, then the keys at the end.
    text.replace(u'\n', QStringLiteral("\r\n"));
    text += QString(keys, u'a');
    const bool complete
        = box->Text() == text && sendBytes.bytes(SendBoxBytes::Form::Text) == text.toLatin1();
    if (!complete) {
        std::fprintf(stderr, "the box holds %lld characters, %lld meant\n",
            qlonglong(box->Text().size()), qlonglong(text.size()));
    }
    std::printf("RESULT %.1f %ld %.1f %.1f %ld %d\n", stall, typedRssKb, typing[typing.size() / 2],
        convertStall, convertedRssKb, complete);
    std::fflush(stdout);
    form.close();
    return complete ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments[1] == u"--case") {
        return runCase(arguments[2], arguments[3].toInt());
    }
    const int largestKb = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : 10240;

    const std::vector<Case> cases { { "one line, 100 KiB", "line", 100 },
        { "one line, 1 MiB", "line", 1024 }, { "one line, 10 MiB", "line", 10240 },
        { "hex dump line, 10 MiB", "hex", 10240 }, { "10 MiB of lines", "lines", 10240 } };
    std::printf(
        "a paste into TCPSeText, then %d keys typed at its end; stall: the longest wait of "
        "the window's events from the paste to %d ms after the last key; convert: the longest "
        "wait while the box is converted for automatic sending\n",
        keys, settleMs);
    std::printf("pasted                 |   stall ms |   RSS MB | ms per key | convert ms |   RSS "
                "MB | complete\n");
    bool allComplete = true;
    for (const Case &c : cases) {
        if (c.kind == QStringLiteral("line") && c.kb > largestKb) {
            continue;
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--case"), QString::fromLatin1(c.kind), QString::number(c.kb) });
        child.waitForFinished(300 * 1000);
        const QByteArray output = child.readAllStandardOutput();
        double stall = -1;
        long rssKb = 0;
        double key = -1;
        double convert = -1;
        long convertedRssKb = 0;
        int complete = 0;
        const qsizetype at = output.lastIndexOf("RESULT ");
        if (at >= 0) {
            std::sscanf(output.constData() + at, "RESULT %lf %ld %lf %lf %ld %d", &stall, &rssKb,
                &key, &convert, &convertedRssKb, &complete);
        }
        allComplete = allComplete && complete == 1;
        std::printf("%-22s | %10.0f | %8ld | %10.1f | %10.0f | %8ld | %s\n", c.name, stall,
            rssKb / 1024, key, convert, convertedRssKb / 1024, complete == 1 ? "yes" : "NO");
        std::fflush(stdout);
    }
    if (!allComplete) {
        std::fprintf(stderr, "bench_paste: a box did not read back what was pasted and typed\n");
        return 1;
    }
    return 0;
}
