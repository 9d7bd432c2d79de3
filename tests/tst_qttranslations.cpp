// Qt's own texts in the window's language, whatever the locale the program runs in.
#include "app/QtTranslations.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// Cuts each text at its first tab and skips separators, so "复制(&C)\tCtrl+C" is returned as
// "复制(&C)", in menu order.
QStringList actionTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions()) {
        if (!action->isSeparator()) {
            texts << action->text().section(u'\t', 0, 0); // without the shortcut
        }
    }
    return texts;
}

} // namespace

// initTestCase runs once before the other slots and installs the translations for all of them;
// each slot then builds its own widgets and reads their captions without showing them.
class tst_QtTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void messageBoxButton();
    void contextMenus();
    void fileDialog();
};

void tst_QtTranslations::initTestCase()
{
    // A locale far from Chinese, as a user's may be.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Comes after the German default is set, so texts chosen by the default locale would not be
    // Chinese and the later comparisons would fail.
    QVERIFY(InstallQtTranslations());
}

void tst_QtTranslations::messageBoxButton()
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("提示"),
        QStringLiteral("无此端口，或此端口被占用！"), QMessageBox::Ok);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
}

void tst_QtTranslations::contextMenus()
{
    QLineEdit field(QStringLiteral("1001"));
    field.selectAll();
    // The caller owns this menu. Declared after its field, it is destroyed first.
    const std::unique_ptr<QMenu> fieldMenu(field.createStandardContextMenu());
    QPlainTextEdit box(QStringLiteral("tldp.org"));
    box.selectAll();
    const std::unique_ptr<QMenu> boxMenu(box.createStandardContextMenu());

    for (const QMenu *menu : { fieldMenu.get(), boxMenu.get() }) {
        const QStringList texts = actionTexts(*menu);
        QVERIFY2(texts.contains(QStringLiteral("复制(&C)")), qPrintable(texts.join(u'|')));
        QVERIFY2(texts.contains(QStringLiteral("粘贴(&P)")), qPrintable(texts.join(u'|')));
        QVERIFY2(!texts.contains(QStringLiteral("&Copy")), qPrintable(texts.join(u'|')));
    }
}

void tst_QtTranslations::fileDialog()
{
    QFileDialog dialog;
    // A native dialog is not made of Qt widgets, and the button box looked up below exists only in
    // Qt's own.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    // Leaves the slot on null, before the pointer is used.
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    QCOMPARE(buttons->button(QDialogButtonBox::Open)->text(), QStringLiteral("打开(&O)"));
}

QTEST_MAIN(tst_QtTranslations)
#include "tst_qttranslations.moc"
