// The password dialog (template 150) that guards the machine parameters.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class CPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPasswordDlg(QWidget* parent = nullptr);

    // True only after a password dialog ended with the right password; every
    // new password dialog clears it first.
    static bool IsSysParamUnlocked() { return s_bSysParamUnlocked; }

    QLineEdit* PasswordEdit() const { return m_editPassword; }
    QPushButton* OkButton() const { return m_btnOk; }
    QPushButton* CancelButton() const { return m_btnCancel; }

public slots:
    // OK: checks the password (a wrong one is told to the operator), then
    // closes with OK either way.
    void accept() override;

private:
    void CreateControls();
    void OnInitDialog();

    static bool s_bSysParamUnlocked;

    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QLineEdit* m_editPassword = nullptr;  // 1136
};
