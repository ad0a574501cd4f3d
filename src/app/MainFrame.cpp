#include "app/MainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>

#include "preview/CShow3DView.h"
#include "workflow/KerviaView.h"

using namespace kervia_ids;

namespace {

const QString kIdleText = QStringLiteral("Ready");
constexpr int kPaneWidths[CMainFrame::kPaneCount] = {0, 120, 80, 80};

// The one local file of a drop, or empty.
QString DroppedFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    return urls.front().toLocalFile();
}

}  // namespace

// The preview's icons live in the static library's resources, which a static
// link would otherwise leave out. (Outside any namespace, as the macro needs.)
static void InitResources() {
    Q_INIT_RESOURCE(kervia);
    Q_INIT_RESOURCE(preview);
}

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    InitResources();
    setObjectName(QStringLiteral("CMainFrame"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/kervia.png")));
    setAcceptDrops(true);
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    CreateClientArea();
    updateCommandStates();
}

CMainFrame::~CMainFrame() {
    // The form goes first, while the frame can still show what it has to say
    // on the way out (a port that would not close).
    delete m_pFormView;
}

QAction* CMainFrame::CreateAction(int id, const QString& text, const QString& prompt) {
    auto* action = new QAction(text, this);
    action->setObjectName(QString::number(id));
    if (!prompt.isEmpty()) {
        action->setToolTip(prompt);
        action->setStatusTip(prompt);
    }
    m_actions.insert(id, action);
    return action;
}

void CMainFrame::CreateActions() {
    QAction* preview = CreateAction(ID_VIEW_PREVIEW, QStringLiteral("图形预览"), QStringLiteral("图形预览"));
    preview->setIcon(QIcon(QStringLiteral(":/icons/preview.png")));
    QAction* closePreview =
        CreateAction(ID_VIEW_CLOSE_PREVIEW, QStringLiteral("取消图形预览"), QStringLiteral("取消图形预览"));
    closePreview->setIcon(QIcon(QStringLiteral(":/icons/close_preview.png")));
    QAction* sysParams = CreateAction(ID_SYSTEM_PARAMS, QStringLiteral("设置系统参数"), QStringLiteral("设置系统参数"));
    sysParams->setIcon(QIcon(QStringLiteral(":/icons/system_params.png")));

    CreateAction(ID_OPEN_USB_PORT, QStringLiteral("打开USB端口"), QStringLiteral("打开USB端口"));
    CreateAction(ID_CLOSE_USB_PORT, QStringLiteral("关闭USB端口"), QStringLiteral("关闭USB端口"));
    CreateAction(ID_AUTO_RECONNECT, QStringLiteral("自动重新连接机器"),
                 QStringLiteral("机器断开后回来时自动重新打开USB端口"))
        ->setCheckable(true);
    QAction* exit = CreateAction(ID_APP_EXIT, QStringLiteral("退出(&E)"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QAction* toolbar = CreateAction(ID_VIEW_TOOLBAR, QStringLiteral("工具栏(&T)"));
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    QAction* status = CreateAction(ID_VIEW_STATUS_BAR, QStringLiteral("状态栏(&S)"));
    status->setCheckable(true);
    status->setChecked(true);

    CreateAction(ID_APP_ABOUT, QStringLiteral("&A关于..."));

    // Keyboard-only commands of the program (no menu item).
    QAction* fileNew = CreateAction(ID_FILE_NEW, QStringLiteral("New"));
    fileNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    QAction* fileOpen = CreateAction(ID_FILE_OPEN, QStringLiteral("Open"));
    fileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    addAction(fileNew);
    addAction(fileOpen);
}

void CMainFrame::CreateMenus() {
    m_menuFile = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    m_menuFile->setObjectName(QStringLiteral("menuFile"));
    m_menuFile->addAction(m_actions.value(ID_OPEN_USB_PORT));
    m_menuFile->addAction(m_actions.value(ID_CLOSE_USB_PORT));
    m_menuFile->addAction(m_actions.value(ID_AUTO_RECONNECT));
    m_menuFile->addSeparator();
    m_menuFile->addAction(m_actions.value(ID_APP_EXIT));

    QMenu* view = menuBar()->addMenu(QStringLiteral("视图(&V)"));
    view->setObjectName(QStringLiteral("menuView"));
    view->addAction(m_actions.value(ID_VIEW_TOOLBAR));
    view->addAction(m_actions.value(ID_VIEW_STATUS_BAR));

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->setObjectName(QStringLiteral("menuHelp"));
    help->addAction(m_actions.value(ID_APP_ABOUT));
}

void CMainFrame::CreateToolBar() {
    m_wndToolBar = new QToolBar(QStringLiteral("工具栏"), this);
    m_wndToolBar->setObjectName(QString::number(AFX_IDW_TOOLBAR));
    m_wndToolBar->setIconSize(QSize(32, 32));
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_wndToolBar->addAction(m_actions.value(ID_VIEW_PREVIEW));
    m_wndToolBar->addSeparator();
    m_wndToolBar->addAction(m_actions.value(ID_VIEW_CLOSE_PREVIEW));
    m_wndToolBar->addSeparator();
    m_wndToolBar->addAction(m_actions.value(ID_SYSTEM_PARAMS));
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);

    // The View menu's item shows and hides the bar; the item follows the bar.
    QAction* toggle = m_actions.value(ID_VIEW_TOOLBAR);
    connect(toggle, &QAction::toggled, m_wndToolBar, &QWidget::setVisible);
    connect(m_wndToolBar, &QToolBar::visibilityChanged, toggle, &QAction::setChecked);
}

void CMainFrame::CreateStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QString::number(AFX_IDW_STATUS_BAR));
    for (int i = 0; i < kPaneCount; ++i) {
        auto* pane = new QLabel(bar);
        pane->setObjectName(QStringLiteral("pane%1").arg(i));
        if (i == 0) {
            // The message pane takes the rest of the bar and has no border.
            pane->setMinimumWidth(1);
            pane->setIndent(3);
            bar->addWidget(pane, 1);
        } else {
            pane->setFrameShape(QFrame::Panel);
            pane->setFrameShadow(QFrame::Sunken);
            pane->setFixedWidth(kPaneWidths[i]);
            bar->addPermanentWidget(pane);
        }
        m_panes[i] = pane;
    }
    m_panes[0]->setText(kIdleText);
    setStatusBar(bar);

    QAction* toggle = m_actions.value(ID_VIEW_STATUS_BAR);
    connect(toggle, &QAction::toggled, bar, &QWidget::setVisible);
}

void CMainFrame::CreateClientArea() {
    m_pClient = new QStackedWidget(this);
    m_pClient->setObjectName(QStringLiteral("59648"));
    m_pFormView = new CKerviaView(m_pClient);
    m_pClient->addWidget(m_pFormView);
    setCentralWidget(m_pClient);
    connect(m_pFormView, &CKerviaView::commandStatesChanged, this, &CMainFrame::updateCommandStates);
    connect(m_pFormView, &CKerviaView::paneTextChanged, this, &CMainFrame::setPaneText);
    connect(m_pFormView, &CKerviaView::messageRequested, this, &CMainFrame::ShowMessage);
    connect(m_actions.value(ID_SYSTEM_PARAMS), &QAction::triggered, m_pFormView, &CKerviaView::OnSystemParams);
    connect(m_actions.value(ID_OPEN_USB_PORT), &QAction::triggered, m_pFormView, &CKerviaView::OnOpenUsbPort);
    connect(m_actions.value(ID_CLOSE_USB_PORT), &QAction::triggered, m_pFormView, &CKerviaView::OnCloseUsbPort);
    connect(m_actions.value(ID_AUTO_RECONNECT), &QAction::toggled, m_pFormView, &CKerviaView::OnAutoReconnect);
    connect(m_actions.value(ID_VIEW_PREVIEW), &QAction::triggered, this, &CMainFrame::OnShowPreview);
    connect(m_actions.value(ID_VIEW_CLOSE_PREVIEW), &QAction::triggered, this, &CMainFrame::OnClosePreview);
}

// The preview view and its toolbar are made on first show, then only hidden
// and shown; the view is one more page of the client area.
void CMainFrame::CreatePreview() {
    m_pPreviewView = new CShow3DView(m_pClient);
    m_pClient->addWidget(m_pPreviewView);
    connect(m_pPreviewView, &CShow3DView::extentsReady, this, [this](const QString& text) { setPaneText(0, text); });
    connect(m_pPreviewView, &CShow3DView::loadFailed, this, &CMainFrame::ShowMessage);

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
    m_wndPreviewBar = new QToolBar(QStringLiteral("图形预览"), this);
    m_wndPreviewBar->setObjectName(QString::number(kPreviewBarId));
    m_wndPreviewBar->setIconSize(QSize(32, 32));
    m_wndPreviewBar->setAllowedAreas(Qt::AllToolBarAreas);
    for (const Command& c : kCommands) {
        if (!m_wndPreviewBar->actions().isEmpty()) m_wndPreviewBar->addSeparator();
        const QString text = QString::fromUtf8(c.text);
        QAction* action = CreateAction(c.id, text, text);
        action->setIcon(QIcon(QStringLiteral(":/preview/%1.png").arg(QLatin1String(c.icon))));
        connect(action, &QAction::triggered, m_pPreviewView, c.handler);
        m_wndPreviewBar->addAction(action);
    }
    // Top edge, in a row of its own after the main toolbar's row.
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, m_wndPreviewBar);
}

void CMainFrame::OnShowPreview() {
    if (!m_pFormView->IsFileLoaded()) {
        ShowMessage(QStringLiteral("还没有文件打开"));
        return;
    }
    if (!m_pPreviewView) CreatePreview();
    // Every show measures and loads the chosen file again, read as a
    // conversion of it would read it.
    m_pPreviewView->SetReading(m_pFormView->SettingsPath(), m_pFormView->Dialect(), m_pFormView->DepthMm());
    m_pPreviewView->OnInitialUpdate(m_pFormView->InputPath());
    m_pClient->setCurrentWidget(m_pPreviewView);
    m_wndPreviewBar->show();
    m_pPreviewView->setFocus(Qt::OtherFocusReason);
    m_bPreviewShown = true;
    updateCommandStates();
}

void CMainFrame::OnClosePreview() {
    if (m_pPreviewView) m_pPreviewView->CancelLoad();
    m_pClient->setCurrentWidget(m_pFormView);
    m_pFormView->setFocus(Qt::OtherFocusReason);
    if (m_wndPreviewBar) m_wndPreviewBar->hide();
    m_bPreviewShown = false;
    updateCommandStates();
}

void CMainFrame::ShowMessage(const QString& text) { ShowKerviaMessage(this, text); }

void CMainFrame::setPaneText(int index, const QString& text) {
    if (index < 0 || index >= kPaneCount) return;
    m_panes[index]->setText(text);
    // Long paths do not fit the fixed panes; the tooltip shows them whole.
    m_panes[index]->setToolTip(index <= 1 ? text : QString());
    m_panes[index]->repaint();
}

QString CMainFrame::paneText(int index) const {
    return index >= 0 && index < kPaneCount ? m_panes[index]->text() : QString();
}

QAction* CMainFrame::commandAction(int id) const { return m_actions.value(id); }

void CMainFrame::updateCommandStates() {
    // The shown view decides first: 32775 follows the form's rule while the
    // form is shown, 32782 is enabled exactly while the preview is.
    const bool formShown = IsFormShown();
    m_actions.value(ID_VIEW_PREVIEW)->setEnabled(formShown && m_pFormView->IsPreviewEnabled());
    m_actions.value(ID_VIEW_CLOSE_PREVIEW)->setEnabled(m_bPreviewShown);
    // The system parameters are the form's command: only while it is shown.
    m_actions.value(ID_SYSTEM_PARAMS)->setEnabled(formShown);
    // The port is the form's command too (also while a run goes on). Open
    // also reopens an open port, but is not offered while the machine is
    // awaited; close is offered while the port is open or awaited.
    const CMachineLink::PortState port = m_pFormView->MachineLink().State();
    m_actions.value(ID_OPEN_USB_PORT)->setEnabled(formShown && port != CMachineLink::PortState::Waiting);
    m_actions.value(ID_CLOSE_USB_PORT)->setEnabled(port != CMachineLink::PortState::Closed);
    {
        const QSignalBlocker quiet(m_actions.value(ID_AUTO_RECONNECT));
        m_actions.value(ID_AUTO_RECONNECT)->setChecked(m_pFormView->MachineLink().AutoReconnect());
    }
    // The input stays put from the press of "数据转换" to the end of the run.
    m_actions.value(ID_FILE_OPEN)->setEnabled(!m_pFormView->IsConverting());
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    QMainWindow::closeEvent(e);
    // A wait for the machine ends with the port.
    if (e->isAccepted()) m_pFormView->OnCloseUsbPort();
}

bool CMainFrame::event(QEvent* e) {
    if (e->type() == QEvent::StatusTip) {
        // Menu and toolbar prompts go to the message pane; the idle text
        // comes back when the pointer leaves them.
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        setPaneText(0, tip.isEmpty() ? kIdleText : tip);
        return true;
    }
    return QMainWindow::event(e);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
    if (!DroppedFile(e->mimeData()).isEmpty() && !m_pFormView->IsConverting()) e->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* e) {
    const QString path = DroppedFile(e->mimeData());
    if (path.isEmpty()) return;
    e->acceptProposedAction();
    m_pFormView->ChooseInputByExtension(path);
}
