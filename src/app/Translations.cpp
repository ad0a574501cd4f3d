#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QString QtTranslationsPath() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool InstallTranslations(QCoreApplication& app, kervia::Language language) {
    if (language != kervia::Language::Chinese) return true;  // Qt's own texts are English already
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
