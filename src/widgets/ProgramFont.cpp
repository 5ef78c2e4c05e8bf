/*
 * Picks the first installed family from a fixed preference list, matching names without regard to
 * case, and falls back to the platform's general font. programFont wraps the chosen family at a
 * point size.
 */
#include "widgets/ProgramFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace brisa {

QString programFontFamily()
{
    const QStringList families = QFontDatabase::families();
    for (const QString& wanted : {QStringLiteral("Century Gothic"), QStringLiteral("DejaVu Sans")}) {
        if (families.contains(wanted, Qt::CaseInsensitive))
            return wanted;
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont programFont(int pointSize)
{
    QFont font(programFontFamily());
    font.setPointSize(pointSize);
    return font;
}

} // namespace brisa
