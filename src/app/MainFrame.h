// The program's one top-level window: menu, main toolbar, four-pane status
// bar, and the client area that shows either the main form or the tool-path
// preview with its own toolbar. The frame alone decides which of the two is
// shown and enables the commands by that. Every toolbar command is in a menu
// with a shortcut; the recent files and the window's geometry are kept in
// ~/.config/kervia/kervia.ini.
#pragma once

#include <QMainWindow>
#include <QMap>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolBar;
class CKerviaView;
class CShow3DView;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kPaneCount = 4;
    static constexpr int kPreviewBarId = 139;
    static constexpr int kRecentFileCount = 8;

    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    CKerviaView* FormView() const { return m_pFormView; }

    // Status bar panes: 0 messages, 1 input file, 2 port state, 3 elapsed time.
    void setPaneText(int index, const QString& text);
    QString paneText(int index) const;

    // The command with the given id (menus and toolbar), or null.
    QAction* commandAction(int id) const;

    // Enables the commands by the rules of the view that is shown.
    void updateCommandStates();

    bool IsPreviewShown() const { return m_bPreviewShown; }
    bool IsFormShown() const { return !m_bPreviewShown; }

    QMenu* FileMenu() const { return m_menuFile; }
    QMenu* ToolsMenu() const { return m_menuTools; }
    QMenu* RecentFilesMenu() const { return m_menuRecent; }
    // The recent inputs, the latest first.
    const QStringList& RecentFiles() const { return m_recentFiles; }
    // Puts the window where and as large as it was when it last closed.
    void RestoreWindowGeometry();
    // The toolbars' context menu: the View menu's toolbar items, so that it
    // follows the same rules.
    QMenu* createPopupMenu() override;
    QToolBar* MainToolBar() const { return m_wndToolBar; }
    // The preview and its toolbar, made on first show (null before).
    CShow3DView* PreviewView() const { return m_pPreviewView; }
    QToolBar* PreviewBar() const { return m_wndPreviewBar; }
    // A chooser of job files in place of the file dialog (returns a path
    // or empty), e.g. one that answers without a dialog.
    void SetJobFileChooser(std::function<QString()> chooser) { m_jobFileChooser = std::move(chooser); }

public slots:
    // Tells the operator `text` in a message box over the frame.
    void ShowMessage(const QString& text);
    // Command 32775: shows the preview of the chosen input, loaded afresh.
    void OnShowPreview();
    // Command 32782: back to the main form.
    void OnClosePreview();
    // "重新载入": reads the chosen input again (and the preview, if shown).
    void OnReload();
    // Command 32819 ("打开作业文件"): asks for a job file and previews it.
    void OnOpenJobFile();
    // Shows the preview of the job file `path`: its commands decoded with
    // the machine parameters in force.
    void OpenJobFile(const QString& path);

protected:
    bool event(QEvent* e) override;
    // The window goes: so does the link to the machine.
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

    // Asks for a job file; empty when the operator cancels.
    virtual QString ChooseJobFile();

private:
    // Shows the preview, loading `path` afresh.
    void ShowPreviewOf(const QString& path);
    // A new input while the preview shows: the preview follows it; a file
    // that could not be taken leaves it empty.
    void OnInputChosen(const QString& path);
    void OnInputRefused();
    QAction* CreateAction(int id, const QString& text, const QString& prompt = QString());
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void CreateClientArea();
    void CreatePreview();
    void CreatePreviewActions();
    void RunPreviewCommand(int id);
    void AddRecentFile(const QString& path);
    void OpenRecentFile(const QString& path);
    void UpdateRecentFilesMenu();
    void SaveSettings();

    // Client area: the form, and the preview once it has been shown.
    QStackedWidget* m_pClient = nullptr;
    CKerviaView* m_pFormView = nullptr;
    CShow3DView* m_pPreviewView = nullptr;
    bool m_bPreviewShown = false;

    QToolBar* m_wndToolBar = nullptr;
    QToolBar* m_wndPreviewBar = nullptr;
    QMenu* m_menuFile = nullptr;
    QMenu* m_menuRecent = nullptr;
    QMenu* m_menuView = nullptr;
    QMenu* m_menuTools = nullptr;
    QStringList m_recentFiles;
    QLabel* m_panes[kPaneCount] = {};
    QMap<int, QAction*> m_actions;
    std::function<QString()> m_jobFileChooser;
};
