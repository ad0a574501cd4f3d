/*
 * Routes each settings message through one reporter held in a function-local static: an empty
 * reporter falls back to a modal OK-only warning box, and setting a new one hands back the old one
 * so the caller can restore it.
 */
#include "settings/SettingsMessages.h"

#include <utility>

#include <QMessageBox>

namespace {

SettingsMessageReporter& CurrentReporter() {
    static SettingsMessageReporter reporter;
    return reporter;
}

void ShowMessageBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kervia"), text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace

void ShowSettingsMessage(QWidget* parent, const QString& text) {
    const SettingsMessageReporter& reporter = CurrentReporter();
    if (reporter)
        reporter(parent, text);
    else
        ShowMessageBox(parent, text);
}

SettingsMessageReporter SetSettingsMessageReporter(SettingsMessageReporter reporter) {
    return std::exchange(CurrentReporter(), std::move(reporter));
}
