// How long a paste into a send box holds up the real window, and then each key typed after it:
// one line without a blank or a break at growing sizes, and for comparison a box of many lines.
// Each paste goes through the clipboard with Ctrl+V, as a user's does.
//
//     bench_paste [largest line in kB]     (default 1000)

#include "app/Form1.h"
#include "tests/support/SerialWindow.h"
#include "tests/support/ServeEvents.h"
#include "widgets/TextArea.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int keys = 3;

// Milliseconds until the window has handled what the action gave it, painting included.
template<class Action> double handled(Action action)
{
    QElapsedTimer timer;
    timer.start();
    action();
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

void run(TextArea *box, const char *what, const QString &text)
{
    box->setText(QString());
    serveEvents(50);
    QGuiApplication::clipboard()->setText(text);
    box->setFocus();
    const double paste = handled([box] { QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier); });
    double typing = 0;
    for (int key = 0; key < keys; ++key) {
        typing += handled([box] { QTest::keyClick(box, Qt::Key_A); });
    }
    std::printf("%-22s | %10.1f | %12.1f | %s\n", what, paste, typing / keys,
        box->wordWrapMode() == QTextOption::WrapAnywhere ? "anywhere" : "at words");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int largestKb = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    // The window in a throw-away home.
    SerialWindow window;
    if (!window.isValid()) {
        return 1;
    }
    Form1 &form = window.form();
    TextArea *box = form.TCPSeText;
    std::printf("a paste into TCPSeText, then %d keys typed at its end\n", keys);
    std::printf("pasted                 |   paste ms | ms per key   | wraps\n");
    const QString unit = QStringLiteral("0123456789ABCDEF");
    for (const int kb : { 100, 200, 400, 1000 }) {
        if (kb > largestKb) {
            break;
        }
        const QString line = unit.repeated(kb * 1000 / unit.size());
        run(box, QStringLiteral("one line, %1 kB").arg(kb).toUtf8().constData(), line);
    }
    const QString lines = QStringLiteral("0123456789 abcdefghij the same line, again\n");
    run(box, "10 MB of lines", lines.repeated(10 * 1000 * 1000 / lines.size()));
    form.close();
    return 0;
}
