// The password lock in front of the machine parameters, and the command that
// runs both dialogs.
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "settings/PasswordDlg.h"
#include "settings/SysParamCommand.h"
#include "settings_test_support.h"

namespace {

// The one message a wrong or empty password produces; tests compare whole message lists against
// it, so an extra or missing message fails them as well.
const QString kWrongPassword = QStringLiteral("错误密码！");

// One typed string and whether OK with it should leave the machine parameters unlocked.
struct PasswordCase {
    const char* typed;
    bool unlocks;
};

class PasswordTyped : public ::testing::TestWithParam<PasswordCase> {};

// OK (object name "1") closes the dialog as Accepted whatever was typed; only the static lock
// state and the logged message tell a right password from a wrong one.
TEST_P(PasswordTyped, OnlyTheExactPasswordUnlocksAndOkAlwaysCloses) {
    // The log gathers the messages the dialog reports, so a wrong password can be checked without
    // a real message box.
    MessageLog log;
    CPasswordDlg dlg;
    dlg.show();
    // keyClicks sends each character as a key event, so the edit receives the text the way an
    // operator's typing would deliver it.
    QTest::keyClicks(dlg.PasswordEdit(), QString::fromUtf8(GetParam().typed));
    ClickButton(dlg, "1");

    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(CPasswordDlg::IsSysParamUnlocked(), GetParam().unlocks);
    if (GetParam().unlocks)
        EXPECT_TRUE(log.messages.isEmpty());
    else
        EXPECT_EQ(log.messages, QStringList{kWrongPassword});
}

// Case changes, a blank before or after, a prefix and a repetition all fail: the comparison is
// exact, with no trimming and no prefix or substring match. An empty field counts as wrong too.
INSTANTIATE_TEST_SUITE_P(Passwords, PasswordTyped,
                         ::testing::Values(PasswordCase{"ZMzm", true}, PasswordCase{"zmzm", false},
                                           PasswordCase{"ZMZM", false}, PasswordCase{"", false},
                                           PasswordCase{"ZMzm ", false}, PasswordCase{" ZMzm", false},
                                           PasswordCase{"ZMz", false}, PasswordCase{"ZMzmZMzmZMzm", false}));

// Every way of leaving without OK: nothing unlocked, nothing said.
TEST(PasswordDialog, LeavingWithoutOkUnlocksNothing) {
    // Cancel (object name "2"), Escape in the edit and the window's close box, each tried on a
    // fresh dialog.
    const std::vector<std::pair<const char*, std::function<void(CPasswordDlg&)>>> ways = {
        {"Cancel button", [](CPasswordDlg& d) { ClickButton(d, "2"); }},
        {"Esc key", [](CPasswordDlg& d) { QTest::keyClick(d.PasswordEdit(), Qt::Key_Escape); }},
        {"close box", [](CPasswordDlg& d) { d.close(); }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        MessageLog log;
        CPasswordDlg dlg;
        dlg.show();
        // The right password is typed first, so only the way out, not the text, decides whether
        // the lock opens.
        QTest::keyClicks(dlg.PasswordEdit(), QStringLiteral("ZMzm"));
        leave(dlg);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_FALSE(CPasswordDlg::IsSysParamUnlocked());
        EXPECT_TRUE(log.messages.isEmpty());
    }
}

// The lock is static state that outlives the dialog: leaving through OK keeps it open after the
// dialog is gone, and constructing the next CPasswordDlg closes it again, before that dialog is
// even shown.
TEST(PasswordDialog, EveryNewDialogLocksAgain) {
    MessageLog log;
    {
        CPasswordDlg dlg;
        dlg.show();
        QTest::keyClicks(dlg.PasswordEdit(), QStringLiteral("ZMzm"));
        ClickButton(dlg, "1");
        ASSERT_TRUE(CPasswordDlg::IsSysParamUnlocked());
    }
    // Closing the dialog leaves the lock open; the next dialog closes it.
    EXPECT_TRUE(CPasswordDlg::IsSysParamUnlocked());
    CPasswordDlg again;
    // No show() is needed: construction alone resets the lock.
    EXPECT_FALSE(CPasswordDlg::IsSysParamUnlocked());
}

// As an operator uses it: the dialog opens, the password is typed straight
// away (into whatever has the focus) and Enter submits it.
TEST(PasswordDialog, TypingThePasswordAndEnterRightAwayUnlocks) {
    MessageLog log;
    CPasswordDlg dlg;
    dlg.show();
    dlg.activateWindow();
    // Waiting for activation makes sure focusWidget() reports the edit that has the focus; before
    // that it may return null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, QStringLiteral("ZMzm"));
    // Return goes to the focused edit and triggers the default OK button (isDefault is checked in
    // LooksLikeItsTemplate).
    QTest::keyClick(focus, Qt::Key_Return);

    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(CPasswordDlg::IsSysParamUnlocked());
    EXPECT_TRUE(log.messages.isEmpty());
}

TEST(PasswordDialog, LooksLikeItsTemplate) {
    CPasswordDlg dlg;
    dlg.show();
    // "150" is the object name that ModalDriver steps use to recognise this dialog.
    EXPECT_EQ(dlg.objectName(), QStringLiteral("150"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("输入密码"));
    QLineEdit* edit = Control<QLineEdit>(dlg, "1136");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(Control<QPushButton>(dlg, "1")->text(), QStringLiteral("OK"));
    EXPECT_EQ(Control<QPushButton>(dlg, "2")->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(Control<QPushButton>(dlg, "1")->isDefault());

    // Tab order OK, Cancel, password; the password field has the focus first.
    EXPECT_EQ(dlg.focusWidget(), Control<QLineEdit>(dlg, "1136"));
    // TabOrder follows the focus chain from OK and keeps only enabled widgets that accept Tab, so
    // the password edit comes last even though it has the focus first.
    EXPECT_EQ(TabOrder(dlg, "1"), (QStringList{"1", "2", "1136"}));

    const QLabel* label = dlg.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("输入密码:"));
    // The label must be wide enough for its whole text in the current font, so no part of it is
    // cut off.
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width());
    // Every child widget lies inside the dialog's own rectangle.
    for (QWidget* w : dlg.findChildren<QWidget*>())
        EXPECT_TRUE(dlg.rect().contains(w->geometry())) << w->objectName().toStdString();
}

// The whole command as the toolbar runs it: password, then the parameters.
class SystemParamsCommand : public ::testing::Test {
protected:
    // The step answers the password dialog "150" by typing into its edit "1136" and pressing OK;
    // the captured pointer is a string literal, so it is still valid when the step runs later from
    // the timer.
    static ModalDriver::Step TypePassword(const char* typed) {
        return {QStringLiteral("150"), [typed](QDialog& d) {
                    QTest::keyClicks(Control<QLineEdit>(d, "1136"), QString::fromUtf8(typed));
                    ClickButton(d, "1");
                }};
    }
    // A step that only presses one button of the named dialog.
    static ModalDriver::Step Press(const char* dialog, const char* button) {
        return {QString::fromLatin1(dialog), [button](QDialog& d) { ClickButton(d, button); }};
    }

    // Each test gets a new temporary folder, so the settings file starts out missing and any file
    // found afterwards was written by the command.
    QString SettingsPath() const { return QDir(m_dir.path()).filePath(QStringLiteral("Kestro.ini")); }

    QTemporaryDir m_dir;
};

// The command runs twice: the right password opens the parameters dialog "149", which is read and
// cancelled; the second run asks for the password again, because the new password dialog locks
// first, and Cancel there ends it.
TEST_F(SystemParamsCommand, RightPasswordOpensTheParametersAndAsksAgainNextTime) {
    MessageLog log;
    QStringList shown;
    const ModalDriver::Step readAndCancel = {QStringLiteral("149"), [&shown](QDialog& d) {
                                                 // The four edits of the parameters dialog, read
                                                 // before Cancel is pressed.
                                                 for (const char* id : {"1132", "1133", "1134", "1136"})
                                                     shown << Control<QLineEdit>(d, id)->text();
                                                 ClickButton(d, "2");
                                             }};
    ModalDriver driver({TypePassword("ZMzm"), readAndCancel, Press("150", "2")});
    RunSystemParamsCommand(nullptr, SettingsPath());
    RunSystemParamsCommand(nullptr, SettingsPath());

    // With no settings file the parameters dialog shows its defaults: 320 pulses per millimetre on
    // each axis and 1016 dots per inch.
    EXPECT_EQ(shown, (QStringList{"320", "320", "320", "1016"}));

    EXPECT_TRUE(driver.Finished());
    // A second "149" would mean the lock stayed open from the first run.
    EXPECT_EQ(driver.seen, (QStringList{"150", "149", "150"}));
    EXPECT_TRUE(driver.unexpected.isEmpty());
    EXPECT_TRUE(log.messages.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(SettingsPath()));  // Cancel writes nothing
}

TEST_F(SystemParamsCommand, WrongPasswordOrCancelOpensNothing) {
    struct Case {
        const char* name;
        ModalDriver::Step step;
        QStringList messages;
    };
    const Case cases[] = {
        {"wrong password", TypePassword("zmzm"), {kWrongPassword}},
        {"empty password", TypePassword(""), {kWrongPassword}},
        {"Cancel", Press("150", "2"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageLog log;
        // A single step: any further modal dialog, such as the parameters dialog opening after a
        // wrong password, would be rejected and listed in unexpected.
        ModalDriver driver({c.step});
        RunSystemParamsCommand(nullptr, SettingsPath());
        EXPECT_TRUE(driver.Finished());
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(',').toStdString();
        EXPECT_EQ(log.messages, c.messages);
        EXPECT_FALSE(QFileInfo::exists(SettingsPath()));
    }
}

// Without a reporter of its own the operator gets a real message box.
TEST_F(SystemParamsCommand, WrongPasswordIsToldInAnOkOnlyKerviaBox) {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // The empty dialog name matches a modal whose object name is empty, which is what the real
    // message box must have for this step to answer it.
    ModalDriver driver({TypePassword("wrong"), {QString(), [&](QDialog& d) {
                                                    auto* box = qobject_cast<QMessageBox*>(&d);
                                                    // An ASSERT inside the lambda only leaves the
                                                    // lambda; the later EXPECTs still run, against the
                                                    // values captured here.
                                                    ASSERT_NE(box, nullptr);
                                                    caption = box->windowTitle();
                                                    text = box->text();
                                                    icon = box->icon();
                                                    buttons = box->standardButtons();
                                                    // Clicking Ok closes the box, which ends its own
                                                    // event loop and lets RunSystemParamsCommand return.
                                                    box->button(QMessageBox::Ok)->click();
                                                }}});
    RunSystemParamsCommand(nullptr, SettingsPath());

    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(',').toStdString();
    EXPECT_EQ(caption, QStringLiteral("Kervia"));
    EXPECT_EQ(text, kWrongPassword);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

}  // namespace
