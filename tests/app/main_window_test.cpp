// The program as it starts: caption, menus, toolbar, status bar, the About
// box, re-initialising, and the command line.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScopedPointer>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include "app/AboutDlg.h"
#include "app/KerviaApp.h"
#include "app/MainFrame.h"
#include "kervia_version.h"
#include "support/message_log.h"
#include "workflow/KerviaView.h"

using namespace kervia_ids;

namespace {

// Each test gets a fresh temporary folder, a data folder inside it and its own settings file, with
// the program already initialised and its frame at hand.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        // Conversions write their job files under this folder, which is where the completed-run
        // tests look for data/<name>.kvj.
        qputenv("KERVIA_DATA_DIR", QFile::encodeName(m_tmp.filePath(QStringLiteral("data"))));
        CCommandLineInfo info;
        info.settingsFile = m_tmp.filePath(QStringLiteral("machine.ini"));
        ASSERT_TRUE(m_app.InitInstance(info));
        m_frame = m_app.MainWindow();
    }
    void TearDown() override { qunsetenv("KERVIA_DATA_DIR"); }

    // Status panes are labels named "pane0" to "pane3"; a missing one gives a null pointer.
    QLabel* Pane(int i) { return m_frame->statusBar()->findChild<QLabel*>(QStringLiteral("pane%1").arg(i)); }
    // Form buttons are named by the decimal form of their command id; the id must name an existing
    // button, since the result is dereferenced unchecked.
    bool Enabled(int id) { return m_frame->findChild<QPushButton*>(QString::number(id))->isEnabled(); }
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function returning a value;
    // the file is closed, and so flushed, when f goes out of scope at return.
    QString WriteInput(const QString& name) {
        const QString path = m_tmp.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("IN;PU0,0;PD10,10;");
        return path;
    }

    MessageLog m_log;  // outlives the program: it answers what the program says on its way out
    QStringList& m_messages = m_log.messages;
    // Declared before m_app, so the folder is destroyed after the program and still exists while
    // the program shuts down.
    QTemporaryDir m_tmp;
    CKerviaApp m_app;
    CMainFrame* m_frame = nullptr;
};

TEST_F(MainWindow, StartsCaptionedMorvaneWithItsBarsAndIdleForm) {
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Kervia"));
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("Morvane"));
    EXPECT_EQ(m_app.SettingsPath(), m_tmp.filePath(QStringLiteral("machine.ini")));
    EXPECT_EQ(m_frame->FormView()->SettingsPath(), m_app.SettingsPath());

    // Menus in order, with their items.
    QStringList menus;
    for (QAction* a : m_frame->menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{QStringLiteral("文件(&F)"), QStringLiteral("视图(&V)"), QStringLiteral("工具(&T)"),
                                  QStringLiteral("帮助(&H)")}));
    EXPECT_EQ(m_frame->commandAction(ID_APP_EXIT)->text(), QStringLiteral("退出(&E)"));
    EXPECT_EQ(m_frame->commandAction(ID_VIEW_TOOLBAR)->text(), QStringLiteral("工具栏(&T)"));
    EXPECT_EQ(m_frame->commandAction(ID_VIEW_STATUS_BAR)->text(), QStringLiteral("状态栏(&S)"));
    EXPECT_EQ(m_frame->commandAction(ID_APP_ABOUT)->text(), QStringLiteral("&A关于..."));

    // Main toolbar: three commands with icons and prompts, a separator between each two.
    QToolBar* bar = m_frame->findChild<QToolBar*>(QString::number(AFX_IDW_TOOLBAR));
    ASSERT_NE(bar, nullptr);
    QStringList ids;
    // Separators are recorded as "-" and every other action by its object name, the decimal
    // command id.
    for (QAction* a : bar->actions()) ids << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(ids, (QStringList{"32775", "-", "32782", "-", "32817"}));
    const struct {
        int id;
        const char* prompt;
    } commands[] = {
        {ID_VIEW_PREVIEW, "图形预览"}, {ID_VIEW_CLOSE_PREVIEW, "取消图形预览"}, {ID_SYSTEM_PARAMS, "设置系统参数"}};
    for (const auto& c : commands) {
        QAction* a = m_frame->commandAction(c.id);
        EXPECT_EQ(a->toolTip(), QString::fromUtf8(c.prompt)) << c.id;
        EXPECT_EQ(a->statusTip(), QString::fromUtf8(c.prompt)) << c.id;
        // A non-null 32×32 pixmap shows that an icon is set.
        EXPECT_FALSE(a->icon().pixmap(32, 32).isNull()) << c.id;
    }
    // No file yet: no preview; closing a preview that is not shown is off too.
    EXPECT_FALSE(m_frame->commandAction(ID_VIEW_PREVIEW)->isEnabled());
    EXPECT_FALSE(m_frame->commandAction(ID_VIEW_CLOSE_PREVIEW)->isEnabled());
    EXPECT_TRUE(m_frame->commandAction(ID_SYSTEM_PARAMS)->isEnabled());

    // Status bar 59393: four panes, the first stretching.
    ASSERT_EQ(m_frame->statusBar()->objectName(), QStringLiteral("59393"));
    EXPECT_EQ(Pane(0)->text(), QStringLiteral("Ready"));
    EXPECT_EQ(Pane(2)->text(), QStringLiteral("端口关闭"));
    m_frame->FormView()->OnTimer();
    EXPECT_EQ(Pane(3)->text(), QStringLiteral("00:00:00"));
    const int widths[] = {120, 80, 80};
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(Pane(i)->width(), widths[i - 1]) << i;
    m_frame->resize(m_frame->width() + 200, m_frame->height());
    // Lets the layout apply the resize before the widths are measured.
    QApplication::processEvents();
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(Pane(i)->width(), widths[i - 1]) << i;
    EXPECT_GT(Pane(0)->width(), 200);

    // Opening and importing are available at once; converting waits for an input, and cancelling
    // waits for a running conversion.
    EXPECT_TRUE(Enabled(IDC_OPEN_PLT));
    EXPECT_TRUE(Enabled(IDC_IMPORT_NC));
    EXPECT_FALSE(Enabled(IDC_CONVERT));
    EXPECT_FALSE(Enabled(IDC_CANCEL_CONVERT));
}

TEST_F(MainWindow, ViewMenuTogglesTheBarsAndPromptsGoToTheMessagePane) {
    QToolBar* bar = m_frame->findChild<QToolBar*>(QString::number(AFX_IDW_TOOLBAR));
    m_frame->commandAction(ID_VIEW_TOOLBAR)->trigger();
    EXPECT_FALSE(bar->isVisible());
    m_frame->commandAction(ID_VIEW_TOOLBAR)->trigger();
    EXPECT_TRUE(bar->isVisible());
    m_frame->commandAction(ID_VIEW_STATUS_BAR)->trigger();
    EXPECT_FALSE(m_frame->statusBar()->isVisible());
    m_frame->commandAction(ID_VIEW_STATUS_BAR)->trigger();
    EXPECT_TRUE(m_frame->statusBar()->isVisible());

    // The status tip goes to the toolbar and reaches the frame, which shows it in pane 0.
    m_frame->commandAction(ID_SYSTEM_PARAMS)->showStatusText(bar);
    EXPECT_EQ(Pane(0)->text(), QStringLiteral("设置系统参数"));
    // An empty tip, as when the pointer leaves, puts back "Ready" rather than a blank pane.
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(bar, &leave);
    EXPECT_EQ(Pane(0)->text(), QStringLiteral("Ready"));
}

TEST_F(MainWindow, ChosenFileShowsInPaneAndTitleAndReinitialisingKeepsIt) {
    const QString plt = WriteInput(QStringLiteral("panel.plt"));
    ASSERT_TRUE(m_frame->FormView()->ChooseInputByExtension(plt));
    // Pane 1 and the title show only the file name, not the full temporary path.
    EXPECT_EQ(Pane(1)->text(), QStringLiteral("panel.plt"));
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("panel.plt"));
    EXPECT_TRUE(Enabled(IDC_CONVERT));

    // Ctrl+N: the form runs its initial update again.
    m_frame->setPaneText(2, QStringLiteral("端口打开"));
    QAction* fileNew = m_frame->commandAction(ID_FILE_NEW);
    EXPECT_EQ(fileNew->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(m_frame->commandAction(ID_FILE_OPEN)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    fileNew->trigger();
    EXPECT_EQ(Pane(2)->text(), QStringLiteral("端口关闭"));
    // The title is reset while the chosen input path survives (next line).
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("Untitled - Kervia"));
    EXPECT_EQ(m_frame->FormView()->JobState().inputPath, plt);
}

TEST_F(MainWindow, CompletedRunShowsTheJobPathInTheMessagePane) {
    const QString plt = WriteInput(QStringLiteral("sign.plt"));
    ASSERT_TRUE(m_frame->FormView()->ChooseInputByExtension(plt));
    QAction* open = m_frame->commandAction(ID_FILE_OPEN);
    QTest::mouseClick(m_frame->findChild<QPushButton*>(QString::number(IDC_CONVERT)), Qt::LeftButton);
    // From the press on, the input stays put; the form's commands stay available.
    EXPECT_FALSE(open->isEnabled());
    EXPECT_TRUE(m_frame->commandAction(ID_SYSTEM_PARAMS)->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_frame->FormView()->IsConverting(); }, 60000));

    // The job is named after the input: sign.plt becomes data/sign.kvj in the data folder.
    const QString job = m_tmp.filePath(QStringLiteral("data/sign.kvj"));
    EXPECT_EQ(Pane(0)->text(), job);
    EXPECT_TRUE(QFile::exists(job));
    EXPECT_TRUE(open->isEnabled());
    // A successful run leaves no message for the operator.
    EXPECT_TRUE(m_messages.isEmpty());
}

// Object names of a menu's entries ("-" a separator, ">name" a submenu).
QStringList MenuEntries(const QMenu* menu) {
    // Entries are listed in order with submenus as ">" plus their object name, so a nested menu
    // appears at its place without its items.
    QStringList names;
    for (QAction* a : menu->actions())
        names << (a->isSeparator() ? QStringLiteral("-")
                  : a->menu()      ? QStringLiteral(">") + a->menu()->objectName()
                                   : a->objectName());
    return names;
}

// Searches the whole frame by object name; an unknown name gives null.
QMenu* Menu(CMainFrame* frame, const char* name) { return frame->findChild<QMenu*>(QString::fromLatin1(name)); }

TEST_F(MainWindow, MenusHoldEveryCommandAndEveryToolbarButtonHasAShortcut) {
    EXPECT_EQ(MenuEntries(Menu(m_frame, "menuFile")),
              (QStringList{"57601", "32830", ">menuRecentFiles", "32831", "-", "32832", "-", "32834", "-", "57665"}));
    EXPECT_EQ(MenuEntries(Menu(m_frame, "menuView")),
              (QStringList{"32775", "32782", ">menuPreviewCommands", "-", "59392", "32833", "59393"}));
    EXPECT_EQ(MenuEntries(Menu(m_frame, "menuPreviewCommands")),
              (QStringList{"32776", "32777", "32784", "32778", "32779", "32780", "32791", "32793", "32794", "32797", "-",
                           "32835"}));
    EXPECT_EQ(MenuEntries(Menu(m_frame, "menuTools")), (QStringList{"32817", "-", "32816", "32818", "32819"}));
    EXPECT_EQ(MenuEntries(Menu(m_frame, "menuHelp")), (QStringList{"57664"}));
    const struct {
        int id;
        const char* text;
    } texts[] = {
        {ID_FILE_OPEN, "打开文件(&O)..."},       {ID_FILE_IMPORT, "导入文件(&I)..."}, {ID_FILE_RELOAD, "重新载入(&R)"},
        {ID_FILE_CONVERT, "数据转换(&C)"},       {ID_APP_EXIT, "退出(&E)"},           {ID_VIEW_PREVIEW, "图形预览"},
        {ID_VIEW_CLOSE_PREVIEW, "取消图形预览"}, {ID_SYSTEM_PARAMS, "设置系统参数"},  {ID_OPEN_USB_PORT, "打开USB端口"},
        {ID_CLOSE_USB_PORT, "关闭USB端口"}};
    for (const auto& t : texts) EXPECT_EQ(m_frame->commandAction(t.id)->text(), QString::fromUtf8(t.text)) << t.id;
    EXPECT_EQ(Menu(m_frame, "menuRecentFiles")->title(), QStringLiteral("最近文件(&F)"));
    EXPECT_EQ(m_frame->commandAction(ID_FILE_RELOAD)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));

    // Every button of both toolbars is a menu entry with a shortcut, and no
    // two commands share a shortcut.
    m_frame->FormView()->ChooseInputByExtension(WriteInput(QStringLiteral("a.plt")));
    m_frame->OnShowPreview();
    QStringList inMenus;
    for (const char* menu : {"menuFile", "menuView", "menuPreviewCommands", "menuTools", "menuHelp"})
        inMenus << MenuEntries(Menu(m_frame, menu));
    for (QToolBar* bar : m_frame->findChildren<QToolBar*>()) {
        for (QAction* a : bar->actions()) {
            if (a->isSeparator()) continue;
            EXPECT_TRUE(inMenus.contains(a->objectName())) << a->objectName().toStdString();
            EXPECT_FALSE(a->shortcut().isEmpty()) << a->objectName().toStdString();
        }
    }
    // Maps each shortcut's text to the first action that holds it; a second action with the same
    // key sequence yields the same text and fails.
    QMap<QString, QString> owners;
    for (QAction* a : m_frame->findChildren<QAction*>()) {
        if (a->shortcut().isEmpty()) continue;
        const QString key = a->shortcut().toString();
        EXPECT_FALSE(owners.contains(key)) << key.toStdString() << " on " << a->objectName().toStdString() << " and "
                                           << owners.value(key).toStdString();
        owners.insert(key, a->objectName());
    }
}

TEST_F(MainWindow, FileMenuCommandsFollowTheFormsState) {
    QAction* reload = m_frame->commandAction(ID_FILE_RELOAD);
    QAction* convert = m_frame->commandAction(ID_FILE_CONVERT);
    // No input yet, so there is nothing to reload or convert.
    EXPECT_FALSE(reload->isEnabled());
    EXPECT_FALSE(convert->isEnabled());
    const QString plt = WriteInput(QStringLiteral("panel.plt"));
    ASSERT_TRUE(m_frame->FormView()->ChooseInputByExtension(plt));
    EXPECT_TRUE(reload->isEnabled());
    EXPECT_TRUE(convert->isEnabled());

    // Reload reads the input again; a file that went away is said so.
    reload->trigger();
    EXPECT_EQ(m_frame->FormView()->JobState().inputPath, plt);
    // The second reload finds the file gone and must report it exactly once.
    QFile::remove(plt);
    reload->trigger();
    EXPECT_EQ(m_messages.size(), 1);

    // "数据转换" from the menu runs the conversion as the button does.
    WriteInput(QStringLiteral("panel.plt"));
    convert->trigger();
    // Checked right after the trigger: while the run goes on, every route to a new or reloaded
    // input is closed, including the recent-files menu.
    EXPECT_FALSE(convert->isEnabled());
    EXPECT_FALSE(reload->isEnabled());
    EXPECT_FALSE(m_frame->commandAction(ID_FILE_IMPORT)->isEnabled());
    EXPECT_FALSE(Menu(m_frame, "menuRecentFiles")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_frame->FormView()->IsConverting(); }, 60000));
    EXPECT_TRUE(QFile::exists(m_tmp.filePath(QStringLiteral("data/panel.kvj"))));
    EXPECT_TRUE(convert->isEnabled());
}

TEST_F(MainWindow, RecentFilesKeepTheLastEightAndOpenThem) {
    QStringList chosen;
    // Ten files are chosen in turn, so the list overflows its eight places.
    for (int i = 1; i <= 10; ++i) {
        chosen << WriteInput(QStringLiteral("part%1.plt").arg(i));
        ASSERT_TRUE(m_frame->FormView()->ChooseInputByExtension(chosen.last()));
    }
    ASSERT_TRUE(m_frame->FormView()->ChooseInputByExtension(chosen[4]));  // chosen again: to the top
    // After ten choices the list holds 9,8,7,6,5,4,3,2 (indices into chosen, newest first).
    // Choosing 4 again moves it to the top without a duplicate: 4,9,8,7,6,5,3,2.
    const QStringList expected{chosen[4], chosen[9], chosen[8], chosen[7], chosen[6], chosen[5], chosen[3], chosen[2]};
    EXPECT_EQ(m_frame->RecentFiles(), expected);
    QMenu* recent = Menu(m_frame, "menuRecentFiles");
    ASSERT_EQ(recent->actions().size(), CMainFrame::kRecentFileCount);
    // Entry texts are numbered from one, so the second action reads "&2 " followed by chosen[9].
    EXPECT_EQ(recent->actions()[1]->text(), QStringLiteral("&2 ") + chosen[9]);

    // Kept for the next start.
    {
        // A second frame built in this scope reads back the same list, so the list is stored where
        // a new frame finds it; the frame is destroyed before the test goes on.
        CMainFrame next;
        EXPECT_EQ(next.RecentFiles(), expected);
    }

    // Choosing an entry makes it the input; one that went away is said so and dropped.
    recent->actions()[2]->trigger();
    EXPECT_EQ(m_frame->FormView()->JobState().inputPath, chosen[8]);
    QFile::remove(chosen[7]);
    // Index 3 is chosen[7] either way: the list is 4,9,8,7 if the entry just triggered stays in
    // place, or 8,4,9,7 if it moves to the top. The menu is looked up again in case its actions
    // were rebuilt.
    Menu(m_frame, "menuRecentFiles")->actions()[3]->trigger();
    EXPECT_EQ(m_messages.size(), 1);
    EXPECT_FALSE(m_frame->RecentFiles().contains(chosen[7]));
    // The vanished file is dropped, so the menu has one entry fewer.
    EXPECT_EQ(Menu(m_frame, "menuRecentFiles")->actions().size(), CMainFrame::kRecentFileCount - 1);
}

TEST_F(MainWindow, TheWayBackFromThePreviewCannotBeHidden) {
    ASSERT_TRUE(m_frame->FormView()->ChooseInputByExtension(WriteInput(QStringLiteral("a.plt"))));
    QToolBar* bar = m_frame->MainToolBar();
    // Hidden while the form shows; the preview bar's toggle is off because there is no preview bar
    // yet.
    m_frame->commandAction(ID_VIEW_TOOLBAR)->trigger();  // hidden in the form state
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(m_frame->commandAction(ID_VIEW_PREVIEW_BAR)->isEnabled());
    // The main toolbar holds the command that closes the preview, so showing the preview makes it
    // visible and locks its toggle.
    m_frame->OnShowPreview();
    // The bar with "取消图形预览" comes back and stays while the preview shows.
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(m_frame->commandAction(ID_VIEW_TOOLBAR)->isEnabled());
    // Building the frame's popup menu of bars must not re-enable the toggle; QScopedPointer
    // deletes the menu.
    QScopedPointer<QMenu> popup(m_frame->createPopupMenu());
    EXPECT_FALSE(m_frame->commandAction(ID_VIEW_TOOLBAR)->isEnabled());
    // The preview's own bar may go; the preview commands stay in the View menu.
    QAction* previewBar = m_frame->commandAction(ID_VIEW_PREVIEW_BAR);
    EXPECT_TRUE(previewBar->isEnabled());
    previewBar->trigger();
    EXPECT_FALSE(m_frame->PreviewBar()->isVisible());
    // 32784 is listed under menuPreviewCommands and stays usable with its bar hidden; it goes off
    // once the form is back.
    EXPECT_TRUE(m_frame->commandAction(32784)->isEnabled());
    m_frame->commandAction(ID_VIEW_CLOSE_PREVIEW)->trigger();
    EXPECT_TRUE(m_frame->IsFormShown());
    EXPECT_FALSE(m_frame->commandAction(32784)->isEnabled());
    EXPECT_TRUE(m_frame->commandAction(ID_VIEW_TOOLBAR)->isEnabled());
}

TEST_F(MainWindow, GeometryIsKeptForTheNextStart) {
    m_frame->resize(700, 520);
    m_frame->move(40, 60);
    // The size is read after events are processed, because the window system may adjust the
    // requested size.
    QApplication::processEvents();
    const QSize size = m_frame->size();
    // Closing stores the geometry in the settings file, which the new program instance below reads
    // again.
    m_frame->close();
    CKerviaApp next;
    CCommandLineInfo info;
    info.settingsFile = m_tmp.filePath(QStringLiteral("machine.ini"));
    ASSERT_TRUE(next.InitInstance(info));
    EXPECT_EQ(next.MainWindow()->size(), size);
}

TEST_F(MainWindow, UsbPortFromTheToolsMenuWithoutAMachine) {
    // A device folder that does not exist stands for an unplugged machine.
    qputenv("MORVANE_USB_DEVICE", QFile::encodeName(m_tmp.filePath(QStringLiteral("no-machine"))));
    QAction* port = m_frame->commandAction(ID_OPEN_USB_PORT);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(m_frame->ToolsMenu()->actions().contains(port));
    EXPECT_TRUE(port->isEnabled());
    port->trigger();
    // The message says why: no machine runs at that folder.
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("打开USB端口失败：%1 没有正在运行的机器模拟器")
                                          .arg(m_tmp.filePath(QStringLiteral("no-machine")))});
    EXPECT_EQ(Pane(2)->text(), QStringLiteral("端口关闭"));
    qunsetenv("MORVANE_USB_DEVICE");
}

TEST_F(MainWindow, DroppedFileBecomesTheInput) {
    const QString nc = WriteInput(QStringLiteral("mill.nc"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(nc)});
    const QPoint at = m_frame->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The enter event must be accepted before the drop is sent, as it would be in a real drag.
    QApplication::sendEvent(m_frame, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_frame, &drop);
    EXPECT_EQ(m_frame->FormView()->JobState().inputPath, nc);
    // The .nc extension makes the dropped file a G-code input.
    EXPECT_EQ(m_frame->FormView()->JobState().inputKind, kervia::InputKind::Gcode);
    EXPECT_EQ(Pane(1)->text(), QStringLiteral("mill.nc"));
}

TEST(AboutBox, ShowsTheVersionAndClosesWithOk) {
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Kervia"));
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("versionText"))->text(),
              QStringLiteral("Kervia Version " KERVIA_VERSION_SHORT));
    dlg.show();
    // The OK button is found by its object name.
    auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("1"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(CommandLine, ReadsOptionsAndTheInputFile) {
    const struct {
        QStringList args;
        bool help;
        const char* settings;
        const char* input;
        bool error;
    } cases[] = {
        {{}, false, "", "", false},
        {{"--help"}, true, "", "", false},
        {{"-h"}, true, "", "", false},
        {{"--settings", "m.ini"}, false, "m.ini", "", false},
        {{"--settings=m.ini", "a.plt"}, false, "m.ini", "a.plt", false},
        {{"a.plt", "--settings", "x/m.ini"}, false, "x/m.ini", "a.plt", false},
        {{"--", "-odd.nc"}, false, "", "-odd.nc", false},
        {{"--settings"}, false, "", "", true},
        {{"--bogus"}, false, "", "", true},
        {{"a.plt", "b.plt"}, false, "", "a.plt", true},
    };
    for (const auto& c : cases) {
        const CCommandLineInfo info = ParseKerviaCommandLine(c.args);
        const std::string label = c.args.join(u' ').toStdString();
        EXPECT_EQ(info.showHelp, c.help) << label;
        EXPECT_EQ(info.settingsFile, QString::fromUtf8(c.settings)) << label;
        EXPECT_EQ(info.inputFile, QString::fromUtf8(c.input)) << label;
        EXPECT_EQ(!info.error.isEmpty(), c.error) << label;
    }
    EXPECT_TRUE(KerviaUsage().contains(QStringLiteral("--settings FILE")));
}

TEST(CommandLine, LangOverridesTheLocale) {
    const struct {
        QStringList args;
        bool given;
        kervia::Language language;
        bool error;
    } cases[] = {
        {{}, false, kervia::Language::Chinese, false},
        {{"--lang", "en"}, true, kervia::Language::English, false},
        {{"--lang=zh", "a.plt"}, true, kervia::Language::Chinese, false},
        {{"a.plt", "--lang", "en"}, true, kervia::Language::English, false},
        {{"--lang"}, false, kervia::Language::Chinese, true},
        {{"--lang", "de"}, false, kervia::Language::Chinese, true},
        {{"--lang="}, false, kervia::Language::Chinese, true},
    };
    for (const auto& c : cases) {
        const CCommandLineInfo info = ParseKerviaCommandLine(c.args);
        const std::string label = c.args.join(u' ').toStdString();
        EXPECT_EQ(!info.error.isEmpty(), c.error) << label;
        // languageGiven and the language are checked only for the valid cases.
        if (c.error) continue;
        EXPECT_EQ(info.languageGiven, c.given) << label;
        if (c.given) {
            EXPECT_EQ(InterfaceLanguage(info), c.language) << label;
        }
    }
    // Without --lang the locale decides.
    const QByteArray saved = qgetenv("LC_ALL");
    qputenv("LC_ALL", "en_US.UTF-8");
    EXPECT_EQ(InterfaceLanguage(ParseKerviaCommandLine({})), kervia::Language::English);
    // An explicit --lang beats the English locale.
    EXPECT_EQ(InterfaceLanguage(ParseKerviaCommandLine({"--lang", "zh"})), kervia::Language::Chinese);
    qputenv("LC_ALL", "zh_CN.UTF-8");
    EXPECT_EQ(InterfaceLanguage(ParseKerviaCommandLine({})), kervia::Language::Chinese);
    if (saved.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", saved);
}

TEST(CommandLine, FileGivenAtStartBecomesTheInput) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("start.cnc"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A .cnc file is also accepted as input at start, and its name becomes the title.
    f.write("G0 X1\n");
    f.close();
    CCommandLineInfo info;
    info.inputFile = path;
    CKerviaApp app;
    ASSERT_TRUE(app.InitInstance(info));
    EXPECT_EQ(app.MainWindow()->FormView()->JobState().inputPath, path);
    EXPECT_EQ(app.MainWindow()->windowTitle(), QStringLiteral("start.cnc"));
}

TEST(CommandLine, SettingsFromTheWorkingDirectoryElseTheUsersConfigFolder) {
    QTemporaryDir tmp;
    const QString cwd = QDir::currentPath();
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    // Without the environment this test changes, the settings path would depend on the machine
    // running it.
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("cfg"))));
    {
        CKerviaApp app;
        ASSERT_TRUE(app.InitInstance({}));
        // No Kestro.ini in the working directory, so the user's config folder under
        // XDG_CONFIG_HOME is used.
        EXPECT_EQ(app.SettingsPath(), tmp.filePath(QStringLiteral("cfg/kervia/Kestro.ini")));
        EXPECT_EQ(app.MainWindow()->FormView()->SettingsPath(), app.SettingsPath());
    }
    // An empty file is enough: once Kestro.ini exists in the working directory, it is chosen.
    QFile here(tmp.filePath(QStringLiteral("Kestro.ini")));
    ASSERT_TRUE(here.open(QIODevice::WriteOnly));
    here.close();
    {
        CKerviaApp app;
        ASSERT_TRUE(app.InitInstance({}));
        EXPECT_EQ(app.SettingsPath(), tmp.filePath(QStringLiteral("Kestro.ini")));
    }
    // The working directory and XDG_CONFIG_HOME are restored for later tests.
    QDir::setCurrent(cwd);
    if (savedXdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedXdg);
}

}  // namespace
