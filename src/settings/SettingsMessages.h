// Messages of the machine-parameters dialogs: OK-only boxes captioned
// "Kervia". Tests route them elsewhere so that nothing blocks.
#pragma once

#include <functional>

#include <QString>

class QWidget;

using SettingsMessageReporter = std::function<void(QWidget* parent, const QString& text)>;

// Shows `text` to the operator (warning icon, OK button) over `parent`.
void ShowSettingsMessage(QWidget* parent, const QString& text);

// Replaces the way messages are shown; an empty reporter restores the
// message box. Returns the reporter that was in place.
SettingsMessageReporter SetSettingsMessageReporter(SettingsMessageReporter reporter);
