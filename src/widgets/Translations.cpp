#include "widgets/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <clocale>
#include <utility>

namespace brisa {
namespace {

// Texts of Qt's file dialog that its Russian catalogue does not hold (the type column).
class FileTypeTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        (void)disambiguation;
        (void)n;
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 && qstrcmp(context, "QFileSystemModel") != 0)
            return {};
        static const std::pair<const char*, const char*> texts[] = {
            {"Folder", "Папка"}, {"File Folder", "Папка с файлами"}, {"Drive", "Диск"}, {"File", "Файл"},
            {"%1 File", "Файл %1"}, {"Shortcut", "Ярлык"}, {"Alias", "Псевдоним"}, {"Unknown", "Неизвестно"},
        };
        for (const auto& [english, russian] : texts) {
            if (qstrcmp(source, english) == 0)
                return QString::fromUtf8(russian);
        }
        return {};
    }
};

} // namespace

void preferRussianSystemLocale()
{
    if (!qEnvironmentVariableIsEmpty("LC_ALL"))
        return;
    qputenv("LC_TIME", "ru_RU.UTF-8");
    qputenv("LC_NUMERIC", "ru_RU.UTF-8");
}

QTranslator* installRussianTranslations(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    // qtbase_ru covers the widgets' standard texts; "qt_ru" is the older meta catalogue.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalogue : {"qtbase", "qt"}) {
        if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QString::fromLatin1(catalogue),
                             QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            return translator;
        }
    }
    delete translator;
    return nullptr;
}

QTranslator* useRussianLocale(QCoreApplication& app)
{
    // Qt took the locale's numbers for its own use; the C library's reading of numbers stays
    // with the point.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QCoreApplication::installTranslator(new FileTypeTexts(&app));
    return installRussianTranslations(app);
}

} // namespace brisa
