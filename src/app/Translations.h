// The translations the desktop program loads at start: in English the
// program's own texts (written in Chinese) from its built-in English
// translation; in Chinese Qt's own texts (file dialogs, standard buttons,
// context menus) from the system's Qt translations.
#pragma once

#include <QString>

#include "engine/language.h"

class QCoreApplication;

// Folder of Qt's own translations on this system.
QString QtTranslationsPath();

// Installs the translators for `language` on the application; they live as
// long as it. Returns false when a translation could not be loaded.
bool InstallTranslations(QCoreApplication& app, kervia::Language language);
