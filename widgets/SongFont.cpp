#include "widgets/SongFont.h"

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

} // namespace

QFont SongFont(qreal pointSize, bool bold)
{
    static const bool substituted = (installSubstitutes(), true);
    Q_UNUSED(substituted);
    QFont font;
    font.setFamilies(QStringList { songLatinName, songName } + cjkFallbacks());
    font.setPointSizeF(pointSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setStyleHint(QFont::Serif);
    return font;
}
