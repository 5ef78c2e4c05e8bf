#pragma once

class QCoreApplication;
class QTranslator;

namespace brisa {

// Loads Qt's own Russian translations (standard buttons of message boxes, file dialogs, context
// menus of text fields) into the application, so that every standard text reads in Russian like
// the program's own. Returns the installed translator (owned by the application), or null when
// the translations are not installed (the Debian package qt6-translations-l10n); the program then
// keeps Qt's English texts.
QTranslator* installRussianTranslations(QCoreApplication& app);

// Before the application object exists: makes the system locale that Qt's own dialogs use for
// dates and sizes (the file dialog's columns) Russian, unless LC_ALL fixes another one.
void preferRussianSystemLocale();

// Makes Russian the program's default locale (dates, sizes and numbers in Qt's own dialogs) and
// loads Qt's Russian translations, with the few texts of the file dialog that Qt's catalogue
// lacks ("Folder" -> "Папка"). The C library keeps reading numbers with a point. Programs call it
// once at start-up, after preferRussianSystemLocale() and the application object.
// Returns the translator as installRussianTranslations does.
QTranslator* useRussianLocale(QCoreApplication& app);

} // namespace brisa
