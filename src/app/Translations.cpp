// Which translations the desktop program loads at start, and loading them.

#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "workflow/FormTools.h"

QString QtTranslationsPath() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool InstallTranslations(QCoreApplication& app, kervia::Language language) {
    SetInterfaceLanguageInUse(language);
    if (language == kervia::Language::English) {
        // The program's own texts are written in Chinese; English comes from
        // the translation built into the program. Qt's texts are English already.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        auto* own = new QTranslator(&app);
        if (!own->load(QStringLiteral(":/i18n/kervia_en.qm"))) {
            delete own;
            return false;
        }
        QCoreApplication::installTranslator(own);
        return true;
    }
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    // "qt_zh_CN" gathers the translations of every Qt module installed.
    auto* qt = new QTranslator(&app);
    if (!qt->load(chinese, QStringLiteral("qt"), QStringLiteral("_"), QtTranslationsPath())) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}
