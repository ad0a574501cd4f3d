// Swaps the frame's client area between the main form and the tool-path
// preview, and owns the preview's toolbar (resource 139). Both the preview
// view and its toolbar are made on first use and then only hidden and shown.
//
// The main frame adopts it in a few lines. In CMainFrame::CreateClientArea(),
// after setCentralWidget(m_pClient):
//
//   m_pPreview = new CPreviewSwitcher(this, {
//       .fileLoaded = [this] { return m_pFormView->IsFileLoaded(); },
//       .inputPath = [this] { return m_pFormView->InputPath(); },
//       .setPaneText = [this](int i, const QString& t) { setPaneText(i, t); },
//       .message = [this](const QString& t) { m_pFormView->Report(t); },
//   });
//   connect(m_actions.value(ID_VIEW_PREVIEW), &QAction::triggered, m_pPreview, &CPreviewSwitcher::OnShowPreview);
//   connect(m_actions.value(ID_VIEW_CLOSE_PREVIEW), &QAction::triggered, m_pPreview,
//           &CPreviewSwitcher::OnClosePreview);
//   connect(m_pPreview, &CPreviewSwitcher::stateChanged, this, [this](bool previewShown) {
//       m_bPreviewShown = previewShown;
//       m_bFormShown = !previewShown;
//       updateCommandStates();
//   });
//
// and in updateCommandStates() the preview commands get their handler
// (previewHandled = true): 32775 follows the form's rule while the form is
// shown and is disabled while the preview is; 32782 is enabled exactly while
// the preview is shown; 32817, a form command, only while the form is shown.
//
// The client area is the frame's central widget: when that is a
// QStackedWidget (the form being its current page) the preview becomes one
// more page of it; otherwise the central widget is wrapped in a new
// QStackedWidget on first use.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMainWindow;
class QStackedWidget;
class QToolBar;
class CShow3DView;

class CPreviewSwitcher : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<bool()> fileLoaded;     // the operator has chosen an input
        std::function<QString()> inputPath;   // its full path
        std::function<void(int, const QString&)> setPaneText;
        std::function<void(const QString&)> message;  // a message box with an OK button
    };

    static constexpr int kToolBarId = 139;

    CPreviewSwitcher(QMainWindow* frame, Hooks hooks);

    // Command 32775: show the preview of the chosen file.
    void OnShowPreview();
    // Command 32782: back to the main form.
    void OnClosePreview();

    bool IsFormShown() const { return m_bFormShown; }
    bool IsPreviewShown() const { return m_bPreviewShown; }
    // The frame's update rules of 32775 and 32782.
    bool ShowPreviewEnabled() const;
    bool ClosePreviewEnabled() const { return m_bPreviewShown; }

    CShow3DView* PreviewView() const { return m_pPreviewView; }
    QToolBar* PreviewBar() const { return m_wndPreviewBar; }
    // The preview toolbar's command, by id (32776 …), once the bar exists.
    QAction* Command(int id) const;

signals:
    void stateChanged(bool previewShown);

private:
    bool CreatePreviewView();
    void CreatePreviewBar();
    QAction* CreateCommand(int id, const QString& text, const QString& icon, void (CShow3DView::*handler)());

    QMainWindow* m_pFrame;
    Hooks m_hooks;
    QStackedWidget* m_pClient = nullptr;
    QWidget* m_pFormPage = nullptr;
    CShow3DView* m_pPreviewView = nullptr;
    QToolBar* m_wndPreviewBar = nullptr;
    QMap<int, QAction*> m_commands;
    bool m_bFormShown = true;
    bool m_bPreviewShown = false;
};
