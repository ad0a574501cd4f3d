// The "set system parameters" command: password first, then the parameters.
#pragma once

#include <QString>

class QWidget;

// Asks for the password; when it is right, shows the machine-parameters dialog
// that edits the settings file at `settingsPath`.
void RunSystemParamsCommand(QWidget* parent, const QString& settingsPath);
