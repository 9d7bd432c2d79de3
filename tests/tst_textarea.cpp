#include "payload/HexCodec.h"
#include "payload/NarrowCodec.h"
#include "payload/ReceiveLog.h"
#include "session/SendBoxBytes.h"
#include "widgets/TextArea.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

// An edit made through the widget: from at (the end when negative) as many characters as
// replaced (the rest when negative) give way to inserted, pasted through the clipboard or typed.
struct Edit
{
    int at = -1;
    int replaced = 0;
    QString inserted;
    bool typed = false;

    bool made() const { return replaced != 0 || !inserted.isEmpty(); }
};
Q_DECLARE_METATYPE(Edit)

class tst_TextArea : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keptArrivalsDropTheFront_data();
    void keptArrivalsDropTheFront();
    void largeTextShowsItsNewestLinesFirst();
    void keepsTextShowsBreaks_data();
    void keepsTextShowsBreaks();
    void userEditsReadBackWithCrLf();
    void pastedTextReadsBackAsSent_data();
    void pastedTextReadsBackAsSent();
    void burstShowsItsLastText();
    void typingWhileATextWaitsEditsIt();
    void replacedTextAsSetPlainText_data();
    void replacedTextAsSetPlainText();
    void wrapsAsAPlainTextEdit_data();
    void wrapsAsAPlainTextEdit();
    void longLinePastedInParagraphs_data();
    void longLinePastedInParagraphs();
    void longLineSendsWhatItHolds_data();
    void longLineSendsWhatItHolds();
    void longLineCopiedAsPasted_data();
    void longLineCopiedAsPasted();
    void longLinePasteUndoneAndRedone();
    void breakTypedIntoALongLineIsALineBreak();
};

namespace {

// A box and a plain text edit set up as the box is, shown at the same size.
struct SideBySide
{
    SideBySide()
    {
        plain.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    bool shown()
    {
        for (QPlainTextEdit *edit : { static_cast<QPlainTextEdit *>(&area), &plain }) {
            edit->resize(300, 200);
            edit->show();
            if (!QTest::qWaitForWindowExposed(edit)) {
                return false;
            }
        }
        return true;
    }

    TextArea area;
    QPlainTextEdit plain;
};

// Where each shown line starts, block by block; blocks out of sight are laid out first.
QList<int> lineStarts(const QPlainTextEdit &edit)
{
    QList<int> starts;
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        edit.document()->documentLayout()->blockBoundingRect(block);
        const QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            starts.push_back(block.position() + layout->lineAt(i).textStart());
        }
    }
    return starts;
}

// Lines longer than the box keeps in one paragraph, pasted alone or among short lines.
void addLongLines()
{
    QTest::addColumn<QString>("pasted");

    // The last paragraph long enough to leave a few characters out of a selection.
    const qsizetype size = 5 * TextArea::LongestParagraph + 1000;
    const auto line
        = [size](const QString &unit) { return unit.repeated(size / unit.size() + 1).left(size); };
    QTest::newRow("no-blank") << line(QStringLiteral("0123456789ABCDEF"));
    QTest::newRow("hex-dump") << line(QStringLiteral("3F A0 7C 11 "));
    QTest::newRow("among-lines") << QStringLiteral("first\n") + line(QStringLiteral("0x5A "))
            + QStringLiteral("\r\n") + line(QStringLiteral("77")) + QStringLiteral("\nlast\n");
    // Off by one, so a paragraph's end falls between the two halves of a character.
    QTest::newRow("surrogate-pairs") << QStringLiteral("x") + line(QStringLiteral("\U0001F600"));
}

// What the box holds of a pasted text: each line break as CR LF.
QString heldText(QString pasted)
{
    pasted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return pasted.replace(u'\n', QStringLiteral("\r\n"));
}

void paste(TextArea &area, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(&area, Qt::Key_V, Qt::ControlModifier);
}

} // namespace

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
    QTRY_COMPARE(area.toPlainText(), shown);
    QCOMPARE(area.Text(), texts.last());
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

void tst_TextArea::pastedTextReadsBackAsSent_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("text");

    QTest::newRow("lines") << QStringLiteral("a\nb\n") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("crlf") << QStringLiteral("a\r\nb") << QStringLiteral("a\r\nb");
    QTest::newRow("line-separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\r\nb");
    QTest::newRow("no-break-space") << QStringLiteral("a\u00A0b") << QStringLiteral("a b");
    QTest::newRow("tab-and-chinese")
        << QStringLiteral("\t\u4E2D\u6587\n") << QStringLiteral("\t\u4E2D\u6587\r\n");
}

// What the user pastes reads back as a plain text edit gives it, each line break as CR LF.
void tst_TextArea::pastedTextReadsBackAsSent()
{
    QFETCH(QString, pasted);
    QFETCH(QString, text);

    TextArea area;
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(&area, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(area.Text(), text);
    QCOMPARE(area.Text(), area.toPlainText().replace(u'\n', QStringLiteral("\r\n")));
}

// A flood of texts: each reads back at once; the widget ends up showing the last one, caret at
// its end, after far fewer document updates than texts.
void tst_TextArea::burstShowsItsLastText()
{
    TextArea area;
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QSignalSpy updates(area.document(), &QTextDocument::contentsChanged);
    QVERIFY(updates.isValid());
    // Grows, starts afresh every 50 texts, and ends grown by 40 lines past a restart.
    constexpr int texts = 190;
    QString text;
    for (int i = 0; i < texts; ++i) {
        text = i % 50 == 49 ? QStringLiteral("restart\r") : text + QStringLiteral("line\r\n");
        area.setText(text);
        area.moveCaretToEnd();
        QCOMPARE(area.Text(), text);
    }
    // The widget is behind right after the burst, and catches up on its own.
    const QString last = QStringLiteral("restart\n") + QStringLiteral("line\n").repeated(40);
    QVERIFY(area.toPlainText() != last);
    QTRY_COMPARE(area.toPlainText(), last);
    QCOMPARE(area.textCursor().position(), area.document()->characterCount() - 1);
    QVERIFY(updates.size() < texts / 2);
}

namespace {

// The document read back with every break as LF and the box's own breaks as nothing.
QString shownAsText(const TextArea &area)
{
    QString shown;
    for (QTextBlock block = area.document()->begin(); block.isValid(); block = block.next()) {
        if (block != area.document()->begin() && !TextArea::isOwnBreak(block)) {
            shown += u'\n';
        }
        shown += block.text();
    }
    return shown;
}

} // namespace

void tst_TextArea::keptArrivalsDropTheFront_data()
{
    QTest::addColumn<qsizetype>("keep");
    QTest::addColumn<QStringList>("arrivals");
    // Every other arrival is shown before the next comes.
    QTest::newRow("lines") << qsizetype(32)
                           << QStringList { "line 1\r\nline 2\r\n", "line 3\r\nli", "ne 4\r\n",
                                  "line 5\r\nline 6\r\nline 7\r\n", "line 8\r\n" };
    QTest::newRow("cr-then-lf-later") << qsizetype(24)
                                      << QStringList { "aaaa\r", "\nbbbb\r", "\ncccc\r", "\ndddd\r",
                                             "\neeee\r", "\nffff\r", "\n" };
    QTest::newRow("lone-breaks") << qsizetype(
        20) << QStringList { "a\rb\nc\r\n", "dddddd\r", "eeeeee\n", "ffffff", "\rgggggg\r\r\n\n" };
    QTest::newRow("one-line") << qsizetype(
        20) << QStringList { "41 42 43 44 ", "45 46 47 48 ", "49 4A 4B 4C ", "4D 4E 4F 50 " };
    QTest::newRow("surrogates") << qsizetype(16)
                                << QStringList { QString::fromUcs4(U"ab\U0001F600\U0001F601cd\r\n"),
                                       QString::fromUcs4(
                                           U"\U0001F602\U0001F603\U0001F604\U0001F605\U0001F606") };
    // Lines past LongestParagraph: shown in paragraphs of the box's own, dropped through them.
    const QString longLine = QString(TextArea::LongestParagraph * 3 / 2, u'x');
    QTest::newRow("long-lines") << (qsizetype(1) << 18)
                                << QStringList { longLine, longLine + u' ', QStringLiteral("\r\n"),
                                       longLine, longLine, QStringLiteral("\r\nend") };
}

// Arrivals with a limit: Text() is what the rule makes of them, the document shows the same,
// and each arrival is one Change.
void tst_TextArea::keptArrivalsDropTheFront()
{
    QFETCH(qsizetype, keep);
    QFETCH(QStringList, arrivals);
    TextArea area;
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QSignalSpy changes(&area, &TextArea::Change);
    QVERIFY(changes.isValid());
    QString model;
    for (qsizetype i = 0; i < arrivals.size(); ++i) {
        const BoxEdit edit { false, arrivals[i], keep };
        model = AppliedTo(model, edit);
        area.apply(edit);
        area.moveCaretToEnd();
        QCOMPARE(area.Text(), model);
        QCOMPARE(changes.size(), i + 1);
        if (i % 2 == 1) {
            area.showNow();
            // A long line is laid out a paragraph at a time.
            for (QTextBlock block = area.document()->begin(); block.isValid();
                 block = block.next()) {
                QVERIFY(block.length() <= TextArea::LongestParagraph + 1);
            }
            QCOMPARE(shownAsText(area),
                QString(model)
                    .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                    .replace(u'\r', u'\n'));
        }
    }
    QVERIFY(area.droppedSoFar() > 0);
    area.showNow();
    QCOMPARE(shownAsText(area),
        QString(model).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'));
    QCOMPARE(area.textCursor().position(), area.document()->characterCount() - 1);
    // Positions map between Text() and the document both ways.
    for (qsizetype at = 0; at <= model.size(); at += qMax<qsizetype>(1, model.size() / 97)) {
        if (at > 0 && model[at - 1] == u'\r' && at < model.size() && model[at] == u'\n') {
            continue;
        }
        QCOMPARE(area.textPosition(area.shownPosition(at)), at);
    }
}

// A text far larger than one showing takes: its newest lines at once, the older ones in front of
// them between other events, the caret staying at the end; the user's input first brings all in.
void tst_TextArea::largeTextShowsItsNewestLinesFirst()
{
    TextArea area;
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QString text;
    for (int line = 0; text.size() < 4 * TextArea::ShownAtOnce; ++line) {
        text += QStringLiteral("line %1\r\n").arg(line);
    }
    area.apply({ false, text, qsizetype(1) << 22 });
    area.moveCaretToEnd();
    area.showNow();
    QCOMPARE(area.Text(), text);
    QVERIFY(area.document()->characterCount() <= TextArea::ShownAtOnce + 1);
    QVERIFY(area.toPlainText().startsWith(QStringLiteral("line ")));
    QVERIFY(QString(text)
                .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                .endsWith(area.toPlainText()));
    QCOMPARE(area.textCursor().position(), area.document()->characterCount() - 1);
    const QString shown = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTRY_COMPARE(area.toPlainText(), shown);
    QCOMPARE(area.textCursor().position(), area.document()->characterCount() - 1);

    area.setText(text);
    area.showNow();
    QVERIFY(area.toPlainText() != shown);
    // A key typed edits the whole text.
    QTest::keyClick(&area, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(area.toPlainText(), shown);
}

// Input reaches the text last given, not the one still shown.
void tst_TextArea::typingWhileATextWaitsEditsIt()
{
    TextArea area;
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    area.setText(QStringLiteral("a"));
    area.setText(QStringLiteral("ab"));
    area.moveCaretToEnd();
    QTest::keyClicks(&area, QStringLiteral("c"));
    QCOMPARE(area.Text(), QStringLiteral("abc"));
    QCOMPARE(area.toPlainText(), QStringLiteral("abc"));
    area.setText(QStringLiteral("x"));
    QCOMPARE(area.Text(), QStringLiteral("x"));
}

void tst_TextArea::replacedTextAsSetPlainText_data()
{
    QTest::addColumn<bool>("caretToEnd");

    QTest::newRow("caret-at-the-start") << false;
    QTest::newRow("caret-to-the-end") << true;
}

// A text that replaces the one shown leaves the widget as a plain text edit's setPlainText does:
// the same text, caret, scroll position and undo history.
void tst_TextArea::replacedTextAsSetPlainText()
{
    QFETCH(bool, caretToEnd);

    SideBySide boxes;
    QVERIFY(boxes.shown());
    TextArea &area = boxes.area;
    QPlainTextEdit &plain = boxes.plain;
    const QString first = QStringLiteral("\u6E29\u5EA6 first line\n").repeated(200);
    const QString second = QStringLiteral("\u538B\u529B second, a longer line\n").repeated(300);
    area.setText(first);
    plain.setPlainText(first);
    QTRY_COMPARE(area.toPlainText(), first);
    QTest::keyClicks(&area, QStringLiteral("typed"));
    QTest::keyClicks(&plain, QStringLiteral("typed"));

    area.setText(second);
    plain.setPlainText(second);
    if (caretToEnd) {
        area.moveCaretToEnd();
        QTextCursor cursor = plain.textCursor();
        cursor.movePosition(QTextCursor::End);
        plain.setTextCursor(cursor);
        plain.ensureCursorVisible();
    }
    QTRY_COMPARE(area.toPlainText(), second);
    QCOMPARE(area.toPlainText(), plain.toPlainText());
    QCOMPARE(area.textCursor().position(), plain.textCursor().position());
    QCOMPARE(area.verticalScrollBar()->value(), plain.verticalScrollBar()->value());
    QCOMPARE(area.document()->isUndoAvailable(), plain.document()->isUndoAvailable());
    QTest::keyClicks(&area, QStringLiteral("x"));
    QTest::keyClicks(&plain, QStringLiteral("x"));
    QCOMPARE(area.toPlainText(), plain.toPlainText());
}

void tst_TextArea::wrapsAsAPlainTextEdit_data()
{
    QTest::addColumn<QStringList>("texts"); // given one after the other
    QTest::addColumn<Edit>("edit"); // then made through the widget
    QTest::addColumn<bool>("anywhere"); // the plain text edit that shows the same lines

    const QString words = QStringLiteral("word ").repeated(2000);
    const QString longWord(TextArea::LongestWordWrapped + 1, QLatin1Char('u'));
    const QString halfWord = longWord.left(longWord.size() * 3 / 4);
    const int wordsEnd = int(words.size());
    const int longEnd = wordsEnd + int(longWord.size());
    QTest::newRow("words") << QStringList { words } << Edit {} << false;
    // Breaks anywhere, and looks as it would wrapped at words.
    QTest::newRow("one-long-word")
        << QStringList { QString(20000, QLatin1Char('u')) } << Edit {} << false;
    QTest::newRow("word-just-short-enough")
        << QStringList { words + longWord.left(TextArea::LongestWordWrapped) } << Edit {} << false;
    QTest::newRow("long-word-among-words")
        << QStringList { words + longWord + words } << Edit {} << true;
    QTest::newRow("word-grows-long-over-appends")
        << QStringList { words + longWord.left(600), words + longWord, words + longWord + words }
        << Edit {} << true;
    QTest::newRow("long-word-replaced-by-words")
        << QStringList { longWord, words } << Edit {} << false;

    // Edits: a word among words lays out differently in the two modes only when it is too wide
    // for a line, so what remains of an edit that leaves words alone keeps one such word.
    const QString wordAtLimit
        = longWord.left(TextArea::LongestWordWrapped - 1) + QLatin1Char(' '); // blank included
    QTest::newRow("words-pasted") << QStringList {} << Edit { 0, 0, words + wordAtLimit, false }
                                  << false;
    QTest::newRow("long-word-pasted-among-words")
        << QStringList { words + words } << Edit { wordsEnd, 0, longWord, false } << true;
    QTest::newRow("long-word-pasted-in-lines")
        << QStringList {} << Edit { 0, 0, words + u'\n' + words + longWord + u'\n' + words, false }
        << true;
    QTest::newRow("long-word-pasted-over")
        << QStringList { longWord + words } << Edit { 0, -1, words + wordAtLimit, false } << false;
    QTest::newRow("word-typed-long")
        << QStringList { words + longWord.left(TextArea::LongestWordWrapped - 1) }
        << Edit { -1, 0, QStringLiteral("uu"), true } << true;
    QTest::newRow("word-typed-just-short-enough")
        << QStringList { words + longWord.left(TextArea::LongestWordWrapped - 1) }
        << Edit { -1, 0, QStringLiteral("u"), true } << false;
    QTest::newRow("long-word-deleted")
        << QStringList { words + wordAtLimit + longWord + QLatin1Char(' ') + words }
        << Edit { wordsEnd + int(wordAtLimit.size()), int(longWord.size()) + 1, {}, true } << false;
    QTest::newRow("long-word-cut-short-at-its-end")
        << QStringList { words + longWord } << Edit { longEnd - 1, 1, {}, true } << false;
    QTest::newRow("long-word-split-in-two-short-ones")
        << QStringList { words + halfWord + halfWord + words }
        << Edit { wordsEnd + int(halfWord.size()), 0, QStringLiteral(" "), true } << false;
    QTest::newRow("long-word-split-one-part-still-long")
        << QStringList { words + halfWord + longWord + words }
        << Edit { wordsEnd + int(halfWord.size()), 0, QStringLiteral(" "), true } << true;
    QTest::newRow("one-of-two-long-words-deleted")
        << QStringList { longWord + QLatin1Char(' ') + words + longWord }
        << Edit { 0, int(longWord.size()), {}, true } << true;
}

// Words wrap at their ends; a box that holds a word too long to lay out by words in good time
// breaks anywhere throughout, whether the word was given, pasted or typed.
void tst_TextArea::wrapsAsAPlainTextEdit()
{
    QFETCH(QStringList, texts);
    QFETCH(Edit, edit);
    QFETCH(bool, anywhere);

    SideBySide boxes;
    if (anywhere) {
        boxes.plain.setWordWrapMode(QTextOption::WrapAnywhere);
    }
    QVERIFY(boxes.shown());
    TextArea &area = boxes.area;
    QPlainTextEdit &plain = boxes.plain;
    // Each text shown before the next, as texts come apart in time.
    for (const QString &text : texts) {
        area.setText(text);
        QTRY_COMPARE(area.toPlainText(), text);
    }
    QString expected = texts.isEmpty() ? QString() : texts.last();
    if (edit.made()) {
        const int at = edit.at < 0 ? int(expected.size()) : edit.at;
        const int replaced = edit.replaced < 0 ? int(expected.size()) - at : edit.replaced;
        QTextCursor cursor = area.textCursor();
        cursor.setPosition(at);
        cursor.setPosition(at + replaced, QTextCursor::KeepAnchor);
        area.setTextCursor(cursor);
        if (edit.inserted.isEmpty()) {
            QTest::keyClick(&area, Qt::Key_Delete);
        } else if (edit.typed) {
            QTest::keyClicks(&area, edit.inserted);
        } else {
            QGuiApplication::clipboard()->setText(edit.inserted);
            QTest::keyClick(&area, Qt::Key_V, Qt::ControlModifier);
        }
        expected.replace(at, replaced, edit.inserted);
    }
    plain.setPlainText(expected);
    QCOMPARE(area.toPlainText(), expected);
    QCOMPARE(lineStarts(area), lineStarts(plain));
}

void tst_TextArea::longLinePastedInParagraphs_data()
{
    addLongLines();
}

// However long the line, no paragraph of the document is much longer than the box keeps one, and
// the box reads back exactly what was pasted and then typed.
void tst_TextArea::longLinePastedInParagraphs()
{
    QFETCH(QString, pasted);

    TextArea area;
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    paste(area, pasted);
    QTest::keyClicks(&area, QStringLiteral("z"));
    QCOMPARE(area.Text(), heldText(pasted) + u'z');
    for (QTextBlock block = area.document()->begin(); block.isValid(); block = block.next()) {
        QVERIFY2(block.length() <= TextArea::LongestParagraph + 2,
            qPrintable(QStringLiteral("paragraph %1 of %2 characters")
                           .arg(block.blockNumber())
                           .arg(block.length())));
        // Each character shown whole.
        QVERIFY(block.text().isEmpty() || !block.text().back().isHighSurrogate());
    }
}

void tst_TextArea::longLineSendsWhatItHolds_data()
{
    addLongLines();
}

// Sent a piece at a time, as the send box is: the bytes of the whole text, in either form, no
// token and no character cut where the box broke the line itself.
void tst_TextArea::longLineSendsWhatItHolds()
{
    QFETCH(QString, pasted);

    TextArea area;
    SendBoxBytes bytes;
    bytes.setReader([&area](qsizetype at, qsizetype size) {
        const TextArea::Piece piece = area.TextPiece(at, size);
        return SendBoxBytes::Piece { piece.text, piece.next };
    });
    connect(&area, &TextArea::Change, &bytes, &SendBoxBytes::boxChanged);
    paste(area, pasted);
    QTest::keyClicks(&area, QStringLiteral(" 41"));
    const QString text = heldText(pasted) + QStringLiteral(" 41");
    QCOMPARE(area.Text(), text);
    QCOMPARE(bytes.bytes(SendBoxBytes::Form::Text), NarrowCodec::encode(text));
    QCOMPARE(bytes.bytes(SendBoxBytes::Form::Hex), HexTextToBytes(text));
}

void tst_TextArea::longLineCopiedAsPasted_data()
{
    addLongLines();
}

// A copy of the box, or of part of it, gives its lines as a plain text edit gives them.
void tst_TextArea::longLineCopiedAsPasted()
{
    QFETCH(QString, pasted);

    TextArea area;
    paste(area, pasted);
    QPlainTextEdit plain;
    plain.setPlainText(pasted);
    // From the second character to the end, then to a few before it.
    for (const int shortBy : { 0, 7 }) {
        for (QPlainTextEdit *edit : { static_cast<QPlainTextEdit *>(&area), &plain }) {
            QTextCursor selection(edit->document());
            selection.setPosition(1);
            selection.setPosition(
                edit->document()->characterCount() - 1 - shortBy, QTextCursor::KeepAnchor);
            edit->setTextCursor(selection);
        }
        area.copy();
        const QString copied = QGuiApplication::clipboard()->text();
        plain.copy();
        QCOMPARE(copied.size(), QGuiApplication::clipboard()->text().size());
        QCOMPARE(copied, QGuiApplication::clipboard()->text());
    }
}

// Undone the box is empty again; redone it holds the line as pasted, and what is typed and pasted
// next goes behind it.
void tst_TextArea::longLinePasteUndoneAndRedone()
{
    const QString pasted = QStringLiteral("41 ").repeated(TextArea::LongestParagraph + 5);
    TextArea area;
    paste(area, pasted);
    QCOMPARE(area.Text(), pasted);
    area.undo();
    QCOMPARE(area.Text(), QString());
    area.redo();
    QCOMPARE(area.Text(), pasted);
    QTest::keyClicks(&area, QStringLiteral("x"));
    paste(area, pasted);
    QCOMPARE(area.Text(), pasted + u'x' + pasted);
}

// A break typed where the box broke a long line itself, or inside one of its paragraphs, is the
// user's own line break.
void tst_TextArea::breakTypedIntoALongLineIsALineBreak()
{
    const QString pasted = QString(3 * TextArea::LongestParagraph, QLatin1Char('u'));
    TextArea area;
    paste(area, pasted);
    const QTextBlock second = area.document()->firstBlock().next();
    QVERIFY(second.isValid());
    QTextCursor cursor = area.textCursor();
    for (const int at : { second.position() + 10, second.position() }) {
        cursor.setPosition(at);
        area.setTextCursor(cursor);
        QTest::keyClick(&area, Qt::Key_Return);
    }
    // Each position counts the break of the box's own before it as a character.
    QString expected = pasted;
    expected.insert(second.position() + 10 - 1, QStringLiteral("\r\n"));
    expected.insert(second.position() - 1, QStringLiteral("\r\n"));
    QCOMPARE(area.Text(), expected);
}

QTEST_MAIN(tst_TextArea)
#include "tst_textarea.moc"
