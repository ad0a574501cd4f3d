// The main window (see MainFrame.h): its actions, menus and toolbars made in small
// create functions, the status panes, the switch between form and preview, and the
// window settings read and written in one place.

#include "app/MainFrame.h"

#include <QCoreApplication>
#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <memory>

#include "engine/data_dir.h"
#include "preview/CShow3DView.h"
#include "preview/PreviewPath.h"
#include "workflow/KerviaView.h"

using namespace kervia_ids;

namespace {

const QString kIdleText = QStringLiteral("Ready");
constexpr int kPaneWidths[CMainFrame::kPaneCount] = {0, 120, 80, 80};

// The preview's commands: its toolbar's buttons and the View menu's
// "图形预览操作" items, with their shortcuts.
struct PreviewCommand {
    int id;
    const char* text;
    const char* icon;
    QKeySequence::StandardKey standardKey;  // or UnknownKey: `key` instead
    QKeyCombination key;
    void (CShow3DView::*handler)();
};
const PreviewCommand kPreviewCommands[] = {
    {32776, QT_TRANSLATE_NOOP("Kervia", "图形缩小一半"), "shrink", QKeySequence::ZoomOut, {}, &CShow3DView::OnShrink},
    {32777, QT_TRANSLATE_NOOP("Kervia", "图形放大一倍"), "enlarge", QKeySequence::ZoomIn, {}, &CShow3DView::OnEnlarge},
    {32784, QT_TRANSLATE_NOOP("Kervia", "全屏预览"), "fit", QKeySequence::UnknownKey, Qt::CTRL | Qt::Key_0,
     &CShow3DView::OnFit},
    {32778, QT_TRANSLATE_NOOP("Kervia", "绕X轴旋转"), "rotate_x", QKeySequence::UnknownKey,
     Qt::CTRL | Qt::SHIFT | Qt::Key_X, &CShow3DView::OnRotateX},
    {32779, QT_TRANSLATE_NOOP("Kervia", "绕Y轴旋转"), "rotate_y", QKeySequence::UnknownKey,
     Qt::CTRL | Qt::SHIFT | Qt::Key_Y, &CShow3DView::OnRotateY},
    {32780, QT_TRANSLATE_NOOP("Kervia", "绕Z轴旋转"), "rotate_z", QKeySequence::UnknownKey,
     Qt::CTRL | Qt::SHIFT | Qt::Key_Z, &CShow3DView::OnRotateZ},
    {32791, QT_TRANSLATE_NOOP("Kervia", "X-Y平面视图"), "view_xy", QKeySequence::UnknownKey, Qt::CTRL | Qt::Key_1,
     &CShow3DView::OnViewXY},
    {32793, QT_TRANSLATE_NOOP("Kervia", "X-Z平面视图"), "view_xz", QKeySequence::UnknownKey, Qt::CTRL | Qt::Key_2,
     &CShow3DView::OnViewXZ},
    {32794, QT_TRANSLATE_NOOP("Kervia", "Y-Z平面视图"), "view_yz", QKeySequence::UnknownKey, Qt::CTRL | Qt::Key_3,
     &CShow3DView::OnViewYZ},
    {32797, QT_TRANSLATE_NOOP("Kervia", "等角视图"), "view_iso", QKeySequence::UnknownKey, Qt::CTRL | Qt::Key_4,
     &CShow3DView::OnViewIsometric},
};

// The program's own settings (recent files, window geometry), beside the
// machine settings in the user's configuration folder.
std::unique_ptr<QSettings> OpenFrameSettings() {
    const QString dir = QFile::decodeName(QByteArray::fromStdString(kervia::UserConfigDir()));
    return std::make_unique<QSettings>(dir + QStringLiteral("/kervia.ini"), QSettings::IniFormat);
}

const QString kRecentFilesKey = QStringLiteral("RecentFiles");
const QString kGeometryKey = QStringLiteral("MainWindow/Geometry");
const QString kStateKey = QStringLiteral("MainWindow/State");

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
    m_recentFiles = OpenFrameSettings()->value(kRecentFilesKey).toStringList().mid(0, kRecentFileCount);
    UpdateRecentFilesMenu();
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
    const auto command = [this](int id, const QString& text, const QString& prompt, const QKeySequence& key) {
        QAction* action = CreateAction(id, text, prompt);
        action->setShortcut(key);
        return action;
    };
    // File: the form's two open buttons, the recent files, reload, convert, exit.
    command(ID_FILE_OPEN, QCoreApplication::translate("Kervia", "打开文件(&O)..."),
            QCoreApplication::translate("Kervia", "打开文件(*.plt)"), QKeySequence::Open);
    command(ID_FILE_IMPORT, QCoreApplication::translate("Kervia", "导入文件(&I)..."),
            QCoreApplication::translate("Kervia", "导入文件(*.nc ; *.cnc)"), QKeySequence(Qt::CTRL | Qt::Key_I));
    command(ID_FILE_RELOAD, QCoreApplication::translate("Kervia", "重新载入(&R)"),
            QCoreApplication::translate("Kervia", "重新载入"), QKeySequence(Qt::CTRL | Qt::Key_R));
    command(ID_FILE_CONVERT, QCoreApplication::translate("Kervia", "数据转换(&C)"),
            QCoreApplication::translate("Kervia", "数据转换"), QKeySequence(Qt::Key_F5));
    QAction* exit =
        command(ID_APP_EXIT, QCoreApplication::translate("Kervia", "退出(&E)"), QString(), QKeySequence::Quit);
    CreateAction(ID_OPEN_JOB_FILE, QCoreApplication::translate("Kervia", "打开作业文件"),
                 QCoreApplication::translate("Kervia", "打开作业文件"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    // View, and the main toolbar.
    QAction* preview = command(ID_VIEW_PREVIEW, QCoreApplication::translate("Kervia", "图形预览"),
                               QCoreApplication::translate("Kervia", "图形预览"), QKeySequence(Qt::Key_F3));
    preview->setIcon(QIcon(QStringLiteral(":/icons/preview.png")));
    QAction* closePreview =
        command(ID_VIEW_CLOSE_PREVIEW, QCoreApplication::translate("Kervia", "取消图形预览"),
                QCoreApplication::translate("Kervia", "取消图形预览"), QKeySequence(Qt::Key_Escape));
    closePreview->setIcon(QIcon(QStringLiteral(":/icons/close_preview.png")));
    QAction* toolbar = CreateAction(ID_VIEW_TOOLBAR, QCoreApplication::translate("Kervia", "工具栏(&T)"));
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    QAction* previewBar = CreateAction(ID_VIEW_PREVIEW_BAR, QCoreApplication::translate("Kervia", "预览工具栏(&P)"));
    previewBar->setCheckable(true);
    previewBar->setChecked(true);
    QAction* status = CreateAction(ID_VIEW_STATUS_BAR, QCoreApplication::translate("Kervia", "状态栏(&S)"));
    status->setCheckable(true);
    status->setChecked(true);
    CreatePreviewActions();

    // Tools.
    QAction* sysParams =
        command(ID_SYSTEM_PARAMS, QCoreApplication::translate("Kervia", "设置系统参数"),
                QCoreApplication::translate("Kervia", "设置系统参数"), QKeySequence(Qt::CTRL | Qt::Key_P));
    sysParams->setIcon(QIcon(QStringLiteral(":/icons/system_params.png")));
    command(ID_OPEN_USB_PORT, QCoreApplication::translate("Kervia", "打开USB端口"),
            QCoreApplication::translate("Kervia", "打开USB端口"), QKeySequence(Qt::CTRL | Qt::Key_U));
    command(ID_CLOSE_USB_PORT, QCoreApplication::translate("Kervia", "关闭USB端口"),
            QCoreApplication::translate("Kervia", "关闭USB端口"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
    CreateAction(ID_AUTO_RECONNECT, QCoreApplication::translate("Kervia", "自动重新连接机器"),
                 QCoreApplication::translate("Kervia", "机器断开后回来时自动重新打开USB端口"))
        ->setCheckable(true);

    CreateAction(ID_APP_ABOUT, QCoreApplication::translate("Kervia", "&A关于..."));

    // Keyboard-only command of the program (no menu item).
    QAction* fileNew = command(ID_FILE_NEW, QStringLiteral("New"), QString(), QKeySequence::New);
    addAction(fileNew);

    connect(m_actions.value(ID_FILE_RELOAD), &QAction::triggered, this, &CMainFrame::OnReload);
}

// Made with the other commands, so that the View menu lists them from the
// start; they act once the preview exists and is shown.
void CMainFrame::CreatePreviewActions() {
    for (const PreviewCommand& c : kPreviewCommands) {
        const QString text = QCoreApplication::translate("Kervia", c.text);
        QAction* action = CreateAction(c.id, text, text);
        action->setIcon(QIcon(QStringLiteral(":/preview/%1.png").arg(QLatin1String(c.icon))));
        action->setShortcut(c.standardKey != QKeySequence::UnknownKey ? QKeySequence(c.standardKey)
                                                                      : QKeySequence(c.key));
        connect(action, &QAction::triggered, this, [this, id = c.id] { RunPreviewCommand(id); });
    }
    // Travel moves (rapids, pen up, lifts) shown or hidden; the choice holds
    // for every file shown.
    const QString travelText = QCoreApplication::translate("Kervia", "显示空行程");
    QAction* travel = CreateAction(ID_VIEW_TRAVEL, travelText, travelText);
    travel->setIcon(QIcon(QStringLiteral(":/preview/travel.png")));
    travel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    travel->setCheckable(true);
    travel->setChecked(true);
    connect(travel, &QAction::toggled, this, [this](bool on) {
        if (m_pPreviewView) m_pPreviewView->SetShowTravel(on);
    });
}

// The preview command `id`, once the preview exists and is shown. The slot
// keeps only the command's id and the handler is looked up here: with the
// member-function pointer kept in the slot's capture, the address sanitizer
// reported a stack read out of bounds when a command was triggered.
void CMainFrame::RunPreviewCommand(int id) {
    if (!m_pPreviewView || !m_bPreviewShown) return;
    for (const PreviewCommand& c : kPreviewCommands) {
        if (c.id == id) {
            (m_pPreviewView->*c.handler)();
            return;
        }
    }
}

void CMainFrame::CreateMenus() {
    m_menuFile = menuBar()->addMenu(QCoreApplication::translate("Kervia", "文件(&F)"));
    m_menuFile->setObjectName(QStringLiteral("menuFile"));
    m_menuFile->addAction(m_actions.value(ID_FILE_OPEN));
    m_menuFile->addAction(m_actions.value(ID_FILE_IMPORT));
    m_menuRecent = m_menuFile->addMenu(QCoreApplication::translate("Kervia", "最近文件(&F)"));
    m_menuRecent->setObjectName(QStringLiteral("menuRecentFiles"));
    m_menuFile->addAction(m_actions.value(ID_FILE_RELOAD));
    m_menuFile->addSeparator();
    m_menuFile->addAction(m_actions.value(ID_FILE_CONVERT));
    m_menuFile->addSeparator();
    m_menuFile->addAction(m_actions.value(ID_OPEN_JOB_FILE));
    m_menuFile->addSeparator();
    m_menuFile->addAction(m_actions.value(ID_APP_EXIT));

    m_menuView = menuBar()->addMenu(QCoreApplication::translate("Kervia", "视图(&V)"));
    m_menuView->setObjectName(QStringLiteral("menuView"));
    m_menuView->addAction(m_actions.value(ID_VIEW_PREVIEW));
    m_menuView->addAction(m_actions.value(ID_VIEW_CLOSE_PREVIEW));
    QMenu* previewCommands = m_menuView->addMenu(QCoreApplication::translate("Kervia", "图形预览操作(&G)"));
    previewCommands->setObjectName(QStringLiteral("menuPreviewCommands"));
    for (const PreviewCommand& c : kPreviewCommands) previewCommands->addAction(m_actions.value(c.id));
    previewCommands->addSeparator();
    previewCommands->addAction(m_actions.value(ID_VIEW_TRAVEL));
    m_menuView->addSeparator();
    m_menuView->addAction(m_actions.value(ID_VIEW_TOOLBAR));
    m_menuView->addAction(m_actions.value(ID_VIEW_PREVIEW_BAR));
    m_menuView->addAction(m_actions.value(ID_VIEW_STATUS_BAR));

    m_menuTools = menuBar()->addMenu(QCoreApplication::translate("Kervia", "工具(&T)"));
    m_menuTools->setObjectName(QStringLiteral("menuTools"));
    m_menuTools->addAction(m_actions.value(ID_SYSTEM_PARAMS));
    m_menuTools->addSeparator();
    m_menuTools->addAction(m_actions.value(ID_OPEN_USB_PORT));
    m_menuTools->addAction(m_actions.value(ID_CLOSE_USB_PORT));
    m_menuTools->addAction(m_actions.value(ID_AUTO_RECONNECT));

    QMenu* help = menuBar()->addMenu(QCoreApplication::translate("Kervia", "帮助(&H)"));
    help->setObjectName(QStringLiteral("menuHelp"));
    help->addAction(m_actions.value(ID_APP_ABOUT));
}

void CMainFrame::CreateToolBar() {
    m_wndToolBar = new QToolBar(QCoreApplication::translate("Kervia", "工具栏"), this);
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
    connect(m_pFormView, &CKerviaView::inputChosen, this, &CMainFrame::OnInputChosen);
    connect(m_pFormView, &CKerviaView::inputRefused, this, &CMainFrame::OnInputRefused);
    connect(m_actions.value(ID_SYSTEM_PARAMS), &QAction::triggered, m_pFormView, &CKerviaView::OnSystemParams);
    connect(m_actions.value(ID_OPEN_USB_PORT), &QAction::triggered, m_pFormView, &CKerviaView::OnOpenUsbPort);
    connect(m_actions.value(ID_CLOSE_USB_PORT), &QAction::triggered, m_pFormView, &CKerviaView::OnCloseUsbPort);
    connect(m_actions.value(ID_AUTO_RECONNECT), &QAction::toggled, m_pFormView, &CKerviaView::OnAutoReconnect);
    connect(m_actions.value(ID_OPEN_JOB_FILE), &QAction::triggered, this, &CMainFrame::OnOpenJobFile);
    connect(m_actions.value(ID_VIEW_PREVIEW), &QAction::triggered, this, &CMainFrame::OnShowPreview);
    connect(m_actions.value(ID_VIEW_CLOSE_PREVIEW), &QAction::triggered, this, &CMainFrame::OnClosePreview);
    connect(m_actions.value(ID_FILE_OPEN), &QAction::triggered, m_pFormView, &CKerviaView::OnOpenPlt);
    connect(m_actions.value(ID_FILE_IMPORT), &QAction::triggered, m_pFormView, &CKerviaView::OnImportNc);
    connect(m_actions.value(ID_FILE_CONVERT), &QAction::triggered, m_pFormView, &CKerviaView::OnConvert);
    connect(m_pFormView, &CKerviaView::inputChosen, this, &CMainFrame::AddRecentFile);
}

// The preview view and its toolbar are made on first show, then only hidden
// and shown; the view is one more page of the client area.
void CMainFrame::CreatePreview() {
    m_pPreviewView = new CShow3DView(m_pClient);
    m_pClient->addWidget(m_pPreviewView);
    connect(m_pPreviewView, &CShow3DView::extentsReady, this, [this](const QString& text) { setPaneText(0, text); });
    connect(m_pPreviewView, &CShow3DView::loadFailed, this, &CMainFrame::ShowMessage);

    m_wndPreviewBar = new QToolBar(QCoreApplication::translate("Kervia", "图形预览"), this);
    m_wndPreviewBar->setObjectName(QString::number(kPreviewBarId));
    m_wndPreviewBar->setIconSize(QSize(32, 32));
    m_wndPreviewBar->setAllowedAreas(Qt::AllToolBarAreas);
    for (const PreviewCommand& c : kPreviewCommands) {
        if (!m_wndPreviewBar->actions().isEmpty()) m_wndPreviewBar->addSeparator();
        m_wndPreviewBar->addAction(m_actions.value(c.id));
    }
    m_wndPreviewBar->addSeparator();
    m_wndPreviewBar->addAction(m_actions.value(ID_VIEW_TRAVEL));
    m_pPreviewView->SetShowTravel(m_actions.value(ID_VIEW_TRAVEL)->isChecked());
    QAction* toggle = m_actions.value(ID_VIEW_PREVIEW_BAR);
    connect(toggle, &QAction::toggled, m_wndPreviewBar, &QWidget::setVisible);
    connect(m_wndPreviewBar, &QToolBar::visibilityChanged, toggle, [this, toggle](bool visible) {
        // Hidden with the preview, the bar stays wanted for the next show.
        if (m_bPreviewShown) toggle->setChecked(visible);
    });
    // Top edge, in a row of its own after the main toolbar's row.
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, m_wndPreviewBar);
}

void CMainFrame::OnShowPreview() {
    if (!m_pFormView->IsFileLoaded()) {
        ShowMessage(QCoreApplication::translate("Kervia", "还没有文件打开"));
        return;
    }
    ShowPreviewOf(m_pFormView->InputPath());
}

void CMainFrame::OnOpenJobFile() {
    const QString path = ChooseJobFile();
    if (!path.isEmpty()) OpenJobFile(path);
}

QString CMainFrame::ChooseJobFile() {
    if (m_jobFileChooser) return m_jobFileChooser();
    return QFileDialog::getOpenFileName(this, QStringLiteral("打开作业文件"), QString(),
                                        QStringLiteral("作业文件 (*.kvj);;所有文件 (*)"));
}

void CMainFrame::OpenJobFile(const QString& path) { ShowPreviewOf(QFileInfo(path).absoluteFilePath()); }

void CMainFrame::OnInputChosen(const QString& path) {
    if (m_bPreviewShown) ShowPreviewOf(path);
}

void CMainFrame::OnInputRefused() {
    if (m_bPreviewShown) m_pPreviewView->Clear();
}

void CMainFrame::ShowPreviewOf(const QString& path) {
    if (!m_pPreviewView) CreatePreview();
    // Every show measures and loads the file again, read as a conversion
    // of it would read it (a job file: decoded as the machine reads it).
    m_pPreviewView->SetReading(m_pFormView->SettingsPath(), m_pFormView->Dialect(), m_pFormView->DepthMm());
    m_pPreviewView->OnInitialUpdate(path);
    m_pClient->setCurrentWidget(m_pPreviewView);
    m_wndPreviewBar->setVisible(m_actions.value(ID_VIEW_PREVIEW_BAR)->isChecked());
    m_pPreviewView->setFocus(Qt::OtherFocusReason);
    m_bPreviewShown = true;
    updateCommandStates();
}

void CMainFrame::OnClosePreview() {
    if (m_pPreviewView) m_pPreviewView->CancelLoad();
    m_pClient->setCurrentWidget(m_pFormView);
    m_pFormView->setFocus(Qt::OtherFocusReason);
    // No longer shown first, so that hiding the bar with the preview does not
    // count as the operator's wish to hide it.
    m_bPreviewShown = false;
    if (m_wndPreviewBar) m_wndPreviewBar->hide();
    updateCommandStates();
}

void CMainFrame::OnReload() {
    if (!m_pFormView->CanConvert()) return;
    const CJobState& state = m_pFormView->JobState();
    const QString path = state.inputPath;
    if (!QFileInfo(path).isFile()) {
        ShowMessage(QCoreApplication::translate("Kervia", "失败打开: %1.").arg(QDir::toNativeSeparators(path)));
        return;
    }
    m_pFormView->ChooseInput(path, state.inputKind);
    if (m_bPreviewShown) m_pPreviewView->OnInitialUpdate(m_pFormView->InputPath());
}

void CMainFrame::AddRecentFile(const QString& path) {
    m_recentFiles.removeAll(path);
    m_recentFiles.prepend(path);
    while (m_recentFiles.size() > kRecentFileCount) m_recentFiles.removeLast();
    OpenFrameSettings()->setValue(kRecentFilesKey, m_recentFiles);
    UpdateRecentFilesMenu();
}

void CMainFrame::OpenRecentFile(const QString& path) {
    if (m_pFormView->IsConverting()) return;
    if (m_pFormView->ChooseInputByExtension(path)) return;
    // Gone or no longer a kind the program reads (the form said why).
    m_recentFiles.removeAll(path);
    OpenFrameSettings()->setValue(kRecentFilesKey, m_recentFiles);
    UpdateRecentFilesMenu();
}

void CMainFrame::UpdateRecentFilesMenu() {
    m_menuRecent->clear();
    for (qsizetype i = 0; i < m_recentFiles.size(); ++i) {
        const QString& path = m_recentFiles[i];
        // "&1 /folder/name.plt": the digit picks the entry from the keyboard.
        QAction* action = m_menuRecent->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(
            QDir::toNativeSeparators(path).replace(u'&', QStringLiteral("&&"))));
        action->setObjectName(QString::number(ID_FILE_MRU_FILE1 + i));
        action->setStatusTip(QDir::toNativeSeparators(path));
        connect(action, &QAction::triggered, this, [this, path] { OpenRecentFile(path); });
    }
    m_menuRecent->setEnabled(!m_recentFiles.isEmpty() && !m_pFormView->IsConverting());
}

void CMainFrame::RestoreWindowGeometry() {
    const std::unique_ptr<QSettings> settings = OpenFrameSettings();
    restoreGeometry(settings->value(kGeometryKey).toByteArray());
    restoreState(settings->value(kStateKey).toByteArray());
}

void CMainFrame::SaveSettings() {
    const std::unique_ptr<QSettings> settings = OpenFrameSettings();
    settings->setValue(kGeometryKey, saveGeometry());
    settings->setValue(kStateKey, saveState());
    settings->setValue(kRecentFilesKey, m_recentFiles);
}

QMenu* CMainFrame::createPopupMenu() {
    auto* menu = new QMenu(this);
    menu->addAction(m_actions.value(ID_VIEW_TOOLBAR));
    if (m_wndPreviewBar) menu->addAction(m_actions.value(ID_VIEW_PREVIEW_BAR));
    menu->addAction(m_actions.value(ID_VIEW_STATUS_BAR));
    return menu;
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
    const bool converting = m_pFormView->IsConverting();
    m_actions.value(ID_FILE_OPEN)->setEnabled(!converting);
    m_actions.value(ID_FILE_IMPORT)->setEnabled(!converting);
    m_menuRecent->setEnabled(!m_recentFiles.isEmpty() && !converting);
    m_actions.value(ID_FILE_RELOAD)->setEnabled(m_pFormView->CanConvert());
    m_actions.value(ID_FILE_CONVERT)->setEnabled(m_pFormView->CanConvert());
    // The preview's commands act on the preview shown. While it is shown, the
    // main toolbar holds the way back ("取消图形预览") and stays; the
    // preview's own bar is the one that may be hidden.
    for (const PreviewCommand& c : kPreviewCommands) m_actions.value(c.id)->setEnabled(m_bPreviewShown);
    m_actions.value(ID_VIEW_TRAVEL)->setEnabled(m_bPreviewShown);
    m_actions.value(ID_VIEW_TOOLBAR)->setEnabled(formShown);
    m_actions.value(ID_VIEW_PREVIEW_BAR)->setEnabled(m_bPreviewShown);
    if (m_bPreviewShown && !m_wndToolBar->isVisible()) m_wndToolBar->show();
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    QMainWindow::closeEvent(e);
    if (e->isAccepted()) SaveSettings();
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
    if (kervia::preview::IsJobFile(QFile::encodeName(path).toStdString()))
        OpenJobFile(path);
    else
        m_pFormView->ChooseInputByExtension(path);
}
