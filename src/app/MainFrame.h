// The program's one top-level window: menu, main toolbar, four-pane status
// bar, and the client area that shows the main form.
#pragma once

#include <QMainWindow>
#include <QMap>

class QAction;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolBar;
class CKerviaView;
class CPreviewSwitcher;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kPaneCount = 4;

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

    bool IsFormShown() const { return m_bFormShown; }
    bool IsPreviewShown() const { return m_bPreviewShown; }

    QMenu* FileMenu() const { return m_menuFile; }
    QToolBar* MainToolBar() const { return m_wndToolBar; }

protected:
    bool event(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QAction* CreateAction(int id, const QString& text, const QString& prompt = QString());
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void CreateClientArea();
    void CreatePreviewSwitching();

    // Client area: the form now; the preview joins it later.
    QStackedWidget* m_pClient = nullptr;
    CKerviaView* m_pFormView = nullptr;
    CPreviewSwitcher* m_pPreview = nullptr;
    bool m_bFormShown = true;
    bool m_bPreviewShown = false;

    QToolBar* m_wndToolBar = nullptr;
    QMenu* m_menuFile = nullptr;
    QLabel* m_panes[kPaneCount] = {};
    QMap<int, QAction*> m_actions;
};
