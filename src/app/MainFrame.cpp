#include "app/MainFrame.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>

#include "preview/PreviewSwitcher.h"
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

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
    Q_INIT_RESOURCE(kervia);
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

CMainFrame::~CMainFrame() = default;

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
    m_pFormView->SetPaneWriter([this](int pane, const QString& text) { setPaneText(pane, text); });
    m_pClient->addWidget(m_pFormView);
    setCentralWidget(m_pClient);
    connect(m_pFormView, &CKerviaView::commandStatesChanged, this, &CMainFrame::updateCommandStates);
    connect(m_actions.value(ID_SYSTEM_PARAMS), &QAction::triggered, m_pFormView, &CKerviaView::OnSystemParams);
    connect(m_actions.value(ID_OPEN_USB_PORT), &QAction::triggered, m_pFormView, &CKerviaView::OnOpenUsbPort);
    CreatePreviewSwitching();
}

void CMainFrame::CreatePreviewSwitching() {
    // The preview view and its toolbar are made on first use, then hidden and shown.
    m_pPreview = new CPreviewSwitcher(this, {
        .fileLoaded = [this] { return m_pFormView->IsFileLoaded(); },
        .inputPath = [this] { return m_pFormView->InputPath(); },
        .setPaneText = [this](int i, const QString& t) { setPaneText(i, t); },
        .message = [this](const QString& t) { m_pFormView->Report(t); },
    });
    connect(m_actions.value(ID_VIEW_PREVIEW), &QAction::triggered, m_pPreview, &CPreviewSwitcher::OnShowPreview);
    connect(m_actions.value(ID_VIEW_CLOSE_PREVIEW), &QAction::triggered, m_pPreview,
            &CPreviewSwitcher::OnClosePreview);
    connect(m_pPreview, &CPreviewSwitcher::stateChanged, this, [this](bool previewShown) {
        m_bPreviewShown = previewShown;
        m_bFormShown = !previewShown;
        updateCommandStates();
    });
}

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
    const bool formRule = m_bFormShown && m_pFormView->IsPreviewEnabled();
    m_actions.value(ID_VIEW_PREVIEW)->setEnabled(formRule);
    m_actions.value(ID_VIEW_CLOSE_PREVIEW)->setEnabled(m_bPreviewShown);
    // The system parameters are the form's command: only while it is shown.
    m_actions.value(ID_SYSTEM_PARAMS)->setEnabled(m_bFormShown && CKerviaView::HasSystemParams());
    // The port is the form's command too (also while a run goes on).
    m_actions.value(ID_OPEN_USB_PORT)->setEnabled(m_bFormShown);
    // The input stays put from the press of "数据转换" to the end of the run.
    m_actions.value(ID_FILE_OPEN)->setEnabled(!m_pFormView->IsConverting());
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
