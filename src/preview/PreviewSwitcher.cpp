/*
 * Swaps the main window's central area between the form and the preview view, building the view,
 * its stack and its toolbar only on the first show. OnShowPreview checks the fileLoaded hook,
 * creates the view if needed, reloads the chosen file into it, raises its page and shows the bar.
 * OnClosePreview cancels any load, raises the form page and hides the bar. Both set the two shown
 * flags opposite to each other and emit stateChanged so the frame can update its commands. Every
 * hook is optional: each is tested before it is called.
 */
#include "preview/PreviewSwitcher.h"

#include <QAction>
#include <QIcon>
#include <QMainWindow>
#include <QStackedWidget>
#include <QToolBar>

#include "preview/CShow3DView.h"

// The icons live in the static library's resources, which a static link
// would otherwise leave out. (Outside any namespace, as the macro needs.)
static void InitPreviewResources() { Q_INIT_RESOURCE(preview); }

CPreviewSwitcher::CPreviewSwitcher(QMainWindow* frame, Hooks hooks)
    : QObject(frame), m_pFrame(frame), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("previewSwitcher"));
    InitPreviewResources();
}

bool CPreviewSwitcher::ShowPreviewEnabled() const {
    // Enabled only while the form shows and a file is loaded; a missing fileLoaded hook counts as
    // no file.
    return m_bFormShown && m_hooks.fileLoaded && m_hooks.fileLoaded();
}

QAction* CPreviewSwitcher::Command(int id) const {
    return m_commands.value(id, nullptr);
}

void CPreviewSwitcher::OnShowPreview() {
    if (!m_hooks.fileLoaded || !m_hooks.fileLoaded()) {
        if (m_hooks.message) m_hooks.message(QStringLiteral("还没有文件打开"));
        return;
    }
    // Creation fails only when the frame has no central widget; the switch is then abandoned and
    // the flags stay as they were.
    if (!m_pPreviewView && !CreatePreviewView()) return;
    // Every show measures and loads the chosen file again.
    m_pPreviewView->OnInitialUpdate(m_hooks.inputPath ? m_hooks.inputPath() : QString());
    m_pClient->setCurrentWidget(m_pPreviewView);
    // The bar must come after the view, because CreateCommand connects each action to a slot of
    // m_pPreviewView.
    if (!m_wndPreviewBar) CreatePreviewBar();
    m_wndPreviewBar->show();
    m_pPreviewView->setFocus(Qt::OtherFocusReason);
    m_bPreviewShown = true;
    m_bFormShown = false;
    emit stateChanged(true);
}

void CPreviewSwitcher::OnClosePreview() {
    // Any load still running for the view is cancelled before the form returns.
    if (m_pPreviewView) m_pPreviewView->CancelLoad();
    // Skipped when the preview was never created: the form is then still the frame's central
    // widget.
    if (m_pClient && m_pFormPage) {
        m_pClient->setCurrentWidget(m_pFormPage);
        m_pFormPage->setFocus(Qt::OtherFocusReason);
    }
    if (m_wndPreviewBar) m_wndPreviewBar->hide();
    m_bPreviewShown = false;
    m_bFormShown = true;
    emit stateChanged(false);
}

bool CPreviewSwitcher::CreatePreviewView() {
    QWidget* central = m_pFrame->centralWidget();
    if (!central) return false;
    m_pClient = qobject_cast<QStackedWidget*>(central);
    if (m_pClient) {
        // The stack's current page is taken as the form, so the stack has to be showing the form
        // at the first preview.
        m_pFormPage = m_pClient->currentWidget();
    } else {
        // Wrap the form in a stack of its own, so that form and preview take turns.
        m_pFormPage = m_pFrame->takeCentralWidget();
        m_pClient = new QStackedWidget(m_pFrame);
        m_pClient->addWidget(m_pFormPage);
        m_pFrame->setCentralWidget(m_pClient);
    }
    m_pPreviewView = new CShow3DView(m_pClient);
    m_pClient->addWidget(m_pPreviewView);
    // The view's extents text goes to status pane 0 and its load errors to the message hook.
    connect(m_pPreviewView, &CShow3DView::extentsReady, this, [this](const QString& text) {
        if (m_hooks.setPaneText) m_hooks.setPaneText(0, text);
    });
    connect(m_pPreviewView, &CShow3DView::loadFailed, this, [this](const QString& text) {
        if (m_hooks.message) m_hooks.message(text);
    });
    return true;
}

QAction* CPreviewSwitcher::CreateCommand(int id, const QString& text, const QString& icon,
                                         void (CShow3DView::*handler)()) {
    // Owned by the frame, like every command of the window.
    auto* action = new QAction(QIcon(QStringLiteral(":/preview/") + icon + QStringLiteral(".png")), text, m_pFrame);
    action->setObjectName(QString::number(id));
    action->setToolTip(text);
    action->setStatusTip(text);
    // Each action is bound to the one preview view, so its handler acts on that view whichever
    // page is current.
    connect(action, &QAction::triggered, m_pPreviewView, handler);
    return action;
}

void CPreviewSwitcher::CreatePreviewBar() {
    struct Command {
        int id;
        const char* text;
        const char* icon;
        void (CShow3DView::*handler)();
    };
    static const Command kCommands[] = {
        {32776, "图形缩小一半", "shrink", &CShow3DView::OnShrink},
        {32777, "图形放大一倍", "enlarge", &CShow3DView::OnEnlarge},
        {32784, "全屏预览", "fit", &CShow3DView::OnFit},
        {32778, "绕X轴旋转", "rotate_x", &CShow3DView::OnRotateX},
        {32779, "绕Y轴旋转", "rotate_y", &CShow3DView::OnRotateY},
        {32780, "绕Z轴旋转", "rotate_z", &CShow3DView::OnRotateZ},
        {32791, "X-Y平面视图", "view_xy", &CShow3DView::OnViewXY},
        {32793, "X-Z平面视图", "view_xz", &CShow3DView::OnViewXZ},
        {32794, "Y-Z平面视图", "view_yz", &CShow3DView::OnViewYZ},
        {32797, "等角视图", "view_iso", &CShow3DView::OnViewIsometric},
    };
    m_wndPreviewBar = new QToolBar(QStringLiteral("图形预览"), m_pFrame);
    m_wndPreviewBar->setObjectName(QString::number(kToolBarId));
    m_wndPreviewBar->setIconSize(QSize(32, 32));
    m_wndPreviewBar->setAllowedAreas(Qt::AllToolBarAreas);
    // A separator goes between each two commands and none before the first, so ten commands get
    // nine separators.
    bool first = true;
    for (const Command& c : kCommands) {
        if (!first) m_wndPreviewBar->addSeparator();
        first = false;
        QAction* action = CreateCommand(c.id, QString::fromUtf8(c.text), QString::fromLatin1(c.icon), c.handler);
        m_wndPreviewBar->addAction(action);
        m_commands.insert(c.id, action);
    }
    // Top edge, in a row of its own after the main toolbar's row.
    m_pFrame->addToolBarBreak(Qt::TopToolBarArea);
    m_pFrame->addToolBar(Qt::TopToolBarArea, m_wndPreviewBar);
}
