// The translations the desktop program loads at start: Qt's own texts (file
// dialogs, standard buttons, context menus) from the system's Qt translations
// in the language of the interface.
#pragma once

#include <QString>

#include "engine/language.h"

class QCoreApplication;

// Folder of Qt's own translations on this system.
QString QtTranslationsPath();

// Installs the translators for `language` on the application; they live as
// long as it. Returns false when Qt's own translation for the language could
// not be loaded (the interface then shows Qt's texts in English).
bool InstallTranslations(QCoreApplication& app, kervia::Language language);
