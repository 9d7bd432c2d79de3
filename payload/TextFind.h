#pragma once

#include <QString>
#include <QStringMatcher>
#include <QStringView>

// Finding what was typed in a receive box's text, a range at a time, so that a large box is
// searched between other events.

// What hexadecimal display looks for: the pairs typed ("41 42", "4142", "0d0a"), upper case with
// one blank between, as the box shows them; empty when the text typed is no whole pairs.
QString HexFindNeedle(QStringView typed);

// The first match starting in [from, to), or -1. With pairs, a match lies on pairs' edges: no
// hexadecimal digit right before or after it.
qsizetype FindForward(
    QStringView text, const QStringMatcher &matcher, bool pairs, qsizetype from, qsizetype to);
// The last match starting in [from, to), or -1.
qsizetype FindBackward(QStringView text, QStringView needle, Qt::CaseSensitivity sensitivity,
    bool pairs, qsizetype from, qsizetype to);
