#include "widgets/TextArea.h"

#include <QTest>

class tst_TextArea : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTextShowsBreaks_data();
    void keepsTextShowsBreaks();
    void userEditsReadBackWithCrLf();
};

void tst_TextArea::keepsTextShowsBreaks_data()
{
    QTest::addColumn<QStringList>("texts"); // given one after the other
    QTest::addColumn<QString>("shown");

    QTest::newRow("crlf") << QStringList { QStringLiteral("a\r\nb") } << QStringLiteral("a\nb");
    QTest::newRow("lone-cr") << QStringList { QStringLiteral("a\rb") } << QStringLiteral("a\nb");
    QTest::newRow("lone-lf") << QStringList { QStringLiteral("a\nb") } << QStringLiteral("a\nb");
    QTest::newRow("cr-cr-lf") << QStringList { QStringLiteral("a\r\r\nb") }
                              << QStringLiteral("a\n\nb");
    QTest::newRow("crlf-split-over-appends") << QStringList { QStringLiteral("a\r"),
        QStringLiteral("a\r\nb") } << QStringLiteral("a\nb");
    QTest::newRow("cr-then-cr") << QStringList { QStringLiteral("a\r"), QStringLiteral("a\r\rb") }
                                << QStringLiteral("a\n\nb");
    QTest::newRow("growing") << QStringList { QStringLiteral("41 "), QStringLiteral("41 42 "),
        QStringLiteral("41 42 43 ") }
                             << QStringLiteral("41 42 43 ");
    QTest::newRow("restarted") << QStringList { QStringLiteral("old\r\n"), QStringLiteral("new") }
                               << QStringLiteral("new");
    QTest::newRow("emptied") << QStringList { QStringLiteral("old"), QString() } << QString();
}

void tst_TextArea::keepsTextShowsBreaks()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, shown);

    TextArea area;
    for (const QString &text : texts) {
        area.setText(text);
        QCOMPARE(area.Text(), text);
    }
    QCOMPARE(area.toPlainText(), shown);
}

void tst_TextArea::userEditsReadBackWithCrLf()
{
    TextArea area;
    area.setText(QStringLiteral("a\rb"));
    area.moveCaretToEnd();
    QTest::keyClick(&area, Qt::Key_Return);
    QTest::keyClicks(&area, QStringLiteral("c"));
    QCOMPARE(area.Text(), QStringLiteral("a\r\nb\r\nc"));
}

QTEST_MAIN(tst_TextArea)
#include "tst_textarea.moc"
