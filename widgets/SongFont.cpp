#include "widgets/SongFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

const QString songName = QStringLiteral("宋体");
const QString songLatinName = QStringLiteral("SimSun");

QStringList cjkFallbacks()
{
    return { QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC"),
        QStringLiteral("WenQuanYi Zen Hei") };
}

void installSubstitutes()
{
    QFont::insertSubstitutions(songName, cjkFallbacks());
    QFont::insertSubstitutions(songLatinName, cjkFallbacks());
}

// The families wanted that are installed, in order. Each family a font names that is missing
// costs a fontconfig lookup for every size and weight loaded, at start-up most of all.
QStringList songFamilies()
{
    const QStringList wanted = QStringList { songLatinName, songName } + cjkFallbacks();
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    for (const QString &family : wanted) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            families.push_back(family);
        }
    }
    // None installed: left to fontconfig and the substitutes, as the names alone would be.
    return families.isEmpty() ? wanted : families;
}

} // namespace

QFont SongFont(qreal pointSize, bool bold)
{
    static const bool substituted = (installSubstitutes(), true);
    Q_UNUSED(substituted);
    static const QStringList families = songFamilies();
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(pointSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setStyleHint(QFont::Serif);
    return font;
}
