// The "set system parameters" command: the password asked first, then the machine
// parameters shown and saved.

#include "settings/SysParamCommand.h"

#include "settings/PasswordDlg.h"
#include "settings/SysParamDlg.h"

void RunSystemParamsCommand(QWidget* parent, const QString& settingsPath) {
    CPasswordDlg password(parent);
    if (password.exec() != QDialog::Accepted || !CPasswordDlg::IsSysParamUnlocked()) return;
    CSysParamDlg params(settingsPath, parent);
    params.exec();
}
