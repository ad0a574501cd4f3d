// The password dialog that guards the machine parameters (see PasswordDlg.h).

#include "settings/PasswordDlg.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include "settings/DialogTemplate.h"

namespace {

constexpr int kIdPassword = 1136;
// Of the typed text only this many characters are compared.
constexpr int kMaxPasswordChars = 9;
const QString kPassword = QStringLiteral("ZMzm");

}  // namespace

bool CPasswordDlg::s_bSysParamUnlocked = false;

CPasswordDlg::CPasswordDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("150"));
    setWindowTitle(QCoreApplication::translate("Kervia", "输入密码"));
    CreateControls();
    OnInitDialog();
}

void CPasswordDlg::CreateControls() {
    const DialogUnits du(font());
    setFixedSize(du.Size(187, 95));

    const OkCancelButtons buttons = CreateOkCancelButtons(this, du.Rect(34, 60, 50, 14), du.Rect(114, 58, 50, 14));
    m_btnOk = buttons.ok;
    m_btnCancel = buttons.cancel;

    CreateStatic(this, QCoreApplication::translate("Kervia", "输入密码:"), du.Rect(44, 29, 35, 8));
    m_editPassword = CreateEdit(this, kIdPassword, du.Rect(89, 26, 53, 14));
    m_editPassword->setEchoMode(QLineEdit::Password);

    setTabOrder(m_btnOk, m_btnCancel);
    setTabOrder(m_btnCancel, m_editPassword);
    // The password field takes the focus when the dialog opens, so the
    // operator types the password at once and Enter (the default button)
    // submits it.
    m_editPassword->setFocus();
}

void CPasswordDlg::OnInitDialog() { s_bSysParamUnlocked = false; }

void CPasswordDlg::accept() {
    const QString typed = m_editPassword->text().left(kMaxPasswordChars);
    if (typed == kPassword)
        s_bSysParamUnlocked = true;
    else
        ShowKerviaMessage(this, QCoreApplication::translate("Kervia", "错误密码！"));
    QDialog::accept();
}
