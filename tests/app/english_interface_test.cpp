// The English interface: started under an English locale, the main window,
// its menus, toolbars and status bar, the form after a run, the preview and
// the dialogs show no Chinese character anywhere.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include "app/AboutDlg.h"
#include "app/KerviaApp.h"
#include "app/MainFrame.h"
#include "app/Translations.h"
#include "settings/PasswordDlg.h"
#include "settings/SysParamDlg.h"
#include "workflow/KerviaView.h"

using namespace kervia_ids;

namespace {

// Returns true as soon as one UTF-16 unit falls in any of the three ranges below; an empty string
// gives false.
bool HasChinese(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // U+2E80–U+9FFF, U+F900–U+FAFF and U+FF00–U+FFEF all count, so a fullwidth bracket such as
        // U+FF08 fails a text just as an ideograph does.
        if ((u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
    }
    return false;
}

// Every text a person can see in `root` and below: window titles, labels,
// buttons, group boxes, line edits, menus and the commands' texts and tips.
QStringList VisibleTexts(QWidget* root) {
    // findChildren returns only descendants, so the root's own title and tip are added here; empty
    // strings in the list pass the check.
    QStringList texts{root->windowTitle(), root->toolTip()};
    for (QWidget* w : root->findChildren<QWidget*>()) {
        texts << w->toolTip() << w->windowTitle();
        if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) texts << g->title();
        if (auto* e = qobject_cast<QLineEdit*>(w)) texts << e->text() << e->placeholderText();
        if (auto* m = qobject_cast<QMenu*>(w)) texts << m->title();
        for (QAction* a : w->actions()) texts << a->text() << a->toolTip() << a->statusTip() << a->iconText();
    }
    // Catches actions owned by the root that no widget lists; a text gathered twice is just
    // checked twice.
    for (QAction* a : root->findChildren<QAction*>()) texts << a->text() << a->toolTip() << a->statusTip();
    return texts;
}

void ExpectNoChinese(const QStringList& texts, const char* where) {
    // EXPECT rather than ASSERT, so every offending text is reported with its place, not only the
    // first.
    for (const QString& t : texts) EXPECT_FALSE(HasChinese(t)) << where << ": " << t.toStdString();
}

TEST(EnglishInterface, NoChineseCharacterInAnyVisibleText) {
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are cleared and LANG alone
    // decides.
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", "en_US.UTF-8");
    ASSERT_EQ(kervia::LanguageFromEnvironment(), kervia::Language::English);
    ASSERT_TRUE(InstallTranslations(*QCoreApplication::instance(), kervia::Language::English));

    QTemporaryDir tmp;
    // The run's data and the settings file both go into the temporary folder, which is removed
    // when tmp goes out of scope.
    qputenv("KERVIA_DATA_DIR", QFile::encodeName(tmp.filePath(QStringLiteral("data"))));
    CCommandLineInfo info;
    info.settingsFile = tmp.filePath(QStringLiteral("Kestro.ini"));
    CKerviaApp app;
    ASSERT_TRUE(app.InitInstance(info));
    CMainFrame* frame = app.MainWindow();
    // One timer tick fills the status bar's time pane before its text is read.
    frame->FormView()->OnTimer();
    ExpectNoChinese(VisibleTexts(frame), "main window at start");

    // A completed run, then one that fails (its reason comes from the engine).
    const QString input = tmp.filePath(QStringLiteral("part.plt"));
    QFile f(input);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("IN;PU0,0;PD400,0;PD400,400;");
    f.close();
    ASSERT_TRUE(frame->FormView()->ChooseInputByExtension(input));
    frame->commandAction(ID_FILE_CONVERT)->trigger();
    // Processes events for up to 60 seconds until the conversion started by the command has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->FormView()->IsConverting(); }, 60000));
    EXPECT_FALSE(frame->FormView()->ResultText().isEmpty());
    ExpectNoChinese(VisibleTexts(frame), "after a completed run");
    // With the input gone, the second run fails at opening, and the engine's reason must still
    // come back in English.
    QFile::remove(input);
    frame->commandAction(ID_FILE_CONVERT)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->FormView()->IsConverting(); }, 60000));
    ExpectNoChinese({frame->FormView()->ResultText()}, "failed run");
    EXPECT_TRUE(frame->FormView()->ResultText().startsWith(QStringLiteral("Conversion failed: failed to open: ")))
        << frame->FormView()->ResultText().toStdString();

    // The preview with its toolbar and extents.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("IN;PU0,0;PD400,0;PD400,400;");
    f.close();
    frame->OnShowPreview();
    // The wait lets the preview load its drawing and toolbar before the texts are gathered.
    QTest::qWait(200);
    ExpectNoChinese(VisibleTexts(frame), "preview");
    frame->OnClosePreview();

    // The dialogs.
    CPasswordDlg password(frame);
    password.show();
    ExpectNoChinese(VisibleTexts(&password), "password dialog");
    CSysParamDlg params(info.settingsFile, frame);
    params.show();
    ExpectNoChinese(VisibleTexts(&params), "system parameters dialog");
    CAboutDlg about(frame);
    about.show();
    ExpectNoChinese(VisibleTexts(&about), "about box");
    // Cleared so the data folder does not carry over into later tests in the same process.
    qunsetenv("KERVIA_DATA_DIR");
}

}  // namespace
