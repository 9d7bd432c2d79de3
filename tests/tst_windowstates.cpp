// The window in a real desktop session (tests/on_desktop.sh): maximised and full screen it
// lives and takes the size it is given, and back in its normal state it has its own size and
// rule again. Each state is asked for the way the session's users ask for it: on Wayland the
// call Qt's own title bar makes, under openbox the window manager's own toggle (wmctrl).
#include "app/Form1.h"
#include "app/Module1.h"
#include "tests/support/ShownForm.h"
#include "tests/support/TempHome.h"
#include "widgets/Twips.h"

#include <QApplication>
#include <QGroupBox>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

constexpr int settleMs = 500;
constexpr int stateTimeoutMs = 10000;

QString desktop()
{
    return qEnvironmentVariable("TESSALINE_DESKTOP");
}

// The option frames stand at the right edge of whatever width the window has.
bool layoutFollowsWidth(const Form1 &form)
{
    return form.Frame5->x() == TwipsToPixels(PixelsToTwips(form.width()) - 2875)
        && form.Frame2->width() == TwipsToPixels(PixelsToTwips(form.width()) - 20);
}

bool outerSizeHoldsTheRule(const Form1 &form)
{
    return form.frameGeometry().height() == TwipsToPixels(9060)
        && form.frameGeometry().width() >= TwipsToPixels(7095);
}

// Lets the window paint and the compositor see the result: a surface of a size it did not
// give ends the program here.
void settle()
{
    QTest::qWait(settleMs);
}

} // namespace

class tst_WindowStates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startsInItsOwnSize();
    void statesComeAndGo_data();
    void statesComeAndGo();
    void compositorsFullScreenIsTaken();

private:
    // Asks for a state, or with Qt::WindowNoState for the normal one again.
    void ask(Qt::WindowState state, Qt::WindowState leaving = Qt::WindowNoState);

    std::unique_ptr<TempHome> m_home;
    Form1 *m_form = nullptr;
};

void tst_WindowStates::initTestCase()
{
    if (desktop().isEmpty()) {
        QSKIP("needs a desktop session: run through tests/on_desktop.sh");
    }
    // As the program announces itself (app/main.cpp), so the window carries its desktop id.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.tessaline"));
    const QString platform = QGuiApplication::platformName();
    QVERIFY2(platform == QLatin1String(desktop() == QLatin1String("openbox") ? "xcb" : "wayland"),
        qPrintable(platform));
}

void tst_WindowStates::init()
{
    m_home = std::make_unique<TempHome>();
    QVERIFY(m_home->isValid());
    // The program's own start: files provisioned, the window made and shown.
    Main();
    m_form = shownForm();
    QVERIFY(m_form);
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    settle();
}

void tst_WindowStates::cleanup()
{
    if (m_form) {
        m_form->close();
        m_form = nullptr;
    }
    QTest::qWait(50);
    m_home.reset();
}

void tst_WindowStates::ask(Qt::WindowState state, Qt::WindowState leaving)
{
    if (desktop() != QLatin1String("openbox")) {
        m_form->windowHandle()->setWindowState(state);
        return;
    }
    // The title bar's maximise button toggles, as wmctrl does here.
    const bool fullScreen = (state == Qt::WindowNoState ? leaving : state) == Qt::WindowFullScreen;
    const QString action = fullScreen
        ? (state == Qt::WindowNoState ? QStringLiteral("remove,fullscreen")
                                      : QStringLiteral("add,fullscreen"))
        : QStringLiteral("toggle,maximized_vert,maximized_horz");
    QCOMPARE(QProcess::execute(QStringLiteral("wmctrl"),
                 { QStringLiteral("-i"), QStringLiteral("-r"), QString::number(m_form->winId()),
                     QStringLiteral("-b"), action }),
        0);
}

void tst_WindowStates::startsInItsOwnSize()
{
    if (desktop() == QLatin1String("kiosk")) {
        QSKIP("every window is full screen in a kiosk");
    }
    QVERIFY(outerSizeHoldsTheRule(*m_form));
    QVERIFY(layoutFollowsWidth(*m_form));
    QCOMPARE(m_form->windowState(), Qt::WindowNoState);
    // Centred, frame and all, where a client may place itself.
    if (desktop() == QLatin1String("openbox")) {
        const QPoint off
            = m_form->frameGeometry().center() - m_form->screen()->availableGeometry().center();
        QVERIFY2(off.manhattanLength() <= 2,
            qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
    }
}

void tst_WindowStates::statesComeAndGo_data()
{
    QTest::addColumn<Qt::WindowState>("state");
    QTest::newRow("maximised") << Qt::WindowMaximized;
    QTest::newRow("full-screen") << Qt::WindowFullScreen;
}

void tst_WindowStates::statesComeAndGo()
{
    QFETCH(Qt::WindowState, state);
    if (desktop() == QLatin1String("kiosk")) {
        QSKIP("every window is full screen in a kiosk");
    }
    const QRect normal = m_form->frameGeometry();
    const int clientHeight = m_form->height();
    const QSize screen = m_form->screen()->geometry().size();

    ask(state);
    QTRY_VERIFY_WITH_TIMEOUT(m_form->windowState() & state, stateTimeoutMs);
    settle();
    QTRY_VERIFY(layoutFollowsWidth(*m_form));
    if (desktop() == QLatin1String("openbox")) {
        // The manager takes the side borders away; Qt learns of that late, if at all, so the
        // window itself is measured.
        QTRY_COMPARE(m_form->width(), screen.width());
        // The manager keeps the height the window's limits name.
        QCOMPARE(m_form->height(), clientHeight);
    } else if (state == Qt::WindowFullScreen) {
        QTRY_COMPARE(m_form->frameGeometry().size(), screen);
    } else {
        QTRY_COMPARE(m_form->frameGeometry().width(), screen.width());
        // The compositor's size, less its panel.
        QVERIFY(m_form->frameGeometry().height() > TwipsToPixels(9060));
        QVERIFY(m_form->frameGeometry().height() <= screen.height());
    }

    ask(Qt::WindowNoState, state);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowState(), Qt::WindowNoState, stateTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->frameGeometry().size(), normal.size(), stateTimeoutMs);
    if (desktop() == QLatin1String("openbox")) {
        QTRY_COMPARE(m_form->frameGeometry(), normal);
    }
    settle();
    QVERIFY(outerSizeHoldsTheRule(*m_form));
    QVERIFY(layoutFollowsWidth(*m_form));
}

void tst_WindowStates::compositorsFullScreenIsTaken()
{
    if (desktop() != QLatin1String("kiosk")) {
        QSKIP("only a kiosk makes windows full screen by itself");
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_form->windowState() & Qt::WindowFullScreen, stateTimeoutMs);
    settle();
    // The output is shorter than the window; the protocol wants the surface no larger.
    QCOMPARE(m_form->frameGeometry().size(), m_form->screen()->geometry().size());
    QVERIFY(layoutFollowsWidth(*m_form));
}

QTEST_MAIN(tst_WindowStates)
#include "tst_windowstates.moc"
