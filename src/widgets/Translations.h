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

} // namespace brisa
