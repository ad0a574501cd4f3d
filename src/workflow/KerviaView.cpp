// The main form (see KerviaView.h): choosing the input, running the conversion in the
// background with progress, cancel and the elapsed-time clock, and its status texts.

#include "workflow/KerviaView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include "engine/data_dir.h"
#include "engine/settings.h"
#include "settings/SysParamCommand.h"

namespace {

// Form template: size and control rectangles in dialog units.
constexpr QRect kFormRect(0, 0, 398, 306);
constexpr QRect kOpenPltRect(37, 41, 125, 46);
constexpr QRect kImportNcRect(224, 41, 125, 46);
constexpr QRect kConvertRect(39, 125, 125, 46);
constexpr QRect kCancelRect(224, 127, 125, 46);
constexpr QRect kProgressRect(17, 211, 365, 46);
constexpr QRect kGroupRect(7, 7, 384, 268);
constexpr QRect kReadingLabelRect(39, 183, 50, 12);
constexpr QRect kReadingRect(90, 181, 74, 14);
constexpr QRect kDepthLabelRect(224, 183, 60, 12);
constexpr QRect kDepthRect(286, 181, 63, 14);
// Below the progress bar, inside the group box: the last run's outcome, and
// the button that opens the job's folder after a completed run.
constexpr QRect kResultRect(17, 260, 288, 10);
constexpr QRect kOpenFolderRect(309, 258, 73, 14);

const QString kPltFilter = QStringLiteral("PLT Files(*.plt)");
const QString kNcFilter = QStringLiteral("NC Files(*.nc);;CNC Files(*.cnc)");
// The standard reading also takes the file types drawing programs and CAM
// post-processors write.
const QString kStandardPltFilter = QStringLiteral("PLT Files(*.plt);;HPGL Files(*.hpgl *.hgl)");
const QString kStandardNcFilter = QStringLiteral("NC Files(*.nc);;CNC Files(*.cnc);;G-code Files(*.ngc *.gcode *.tap)");

// Where the form keeps its choices: $XDG_CONFIG_HOME/kervia/kervia.ini.
QSettings FormSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kervia"), QStringLiteral("kervia"));
}
const QString kKeyReading = QStringLiteral("reading/dialect");
const QString kKeyDepth = QStringLiteral("reading/depthMm");

QString IdName(int id) { return QString::number(id); }

QString DecodePath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string EncodePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Where the link's own setting lives in the settings file.
constexpr const char* kUsbSection = "USB";
constexpr const char* kKeyAutoReconnect = "AutoReconnect";

}  // namespace

// The engine's observer on the run's thread: everything it hears goes to the
// form's slots on the window's thread. Each progress step waits until the form
// has shown it, which keeps the form and the run in step (no flood of updates,
// and a cancel pressed while a step is shown is seen before the next
// statement).
class CKerviaView::ConvertObserver : public kervia::IJobObserver {
public:
    ConvertObserver(CKerviaView& view, CBackgroundJob& job) : m_view(view), m_job(job) {}

    void OnProgressRange(std::int64_t chunks) override {
        m_job.Report([&view = m_view, chunks] { view.OnProgressRange(chunks); });
    }
    void OnProgressStep() override {
        m_job.ReportAndWait([&view = m_view] { view.OnProgressStep(); });
    }
    void OnJobStarted() override {
        m_job.Report([&view = m_view] { view.OnJobStarted(); });
    }
    void OnError(const std::string& message) override {
        // The engine speaks Chinese; the message goes out in the interface's language.
        const std::string shown = kervia::LocalizeMessage(message, InterfaceLanguageInUse());
        m_job.Report([&view = m_view, text = QString::fromStdString(shown)] { view.OnEngineError(text); });
    }
    const std::atomic<bool>& CancelFlag() const override { return m_job.CancelFlag(); }

private:
    CKerviaView& m_view;
    CBackgroundJob& m_job;
};

CKerviaView::CKerviaView(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("CKerviaView"));
    setFrameShape(QFrame::NoFrame);
    setBackgroundRole(QPalette::Window);
    viewport()->setBackgroundRole(QPalette::Window);
    CreateControls();
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CKerviaView::OnTimer);
    connect(&m_link, &CMachineLink::stateChanged, this, [this](CMachineLink::PortState state) {
        ShowPortState(state);
        emit commandStatesChanged();
    });
    connect(&m_link, &CMachineLink::notReady, this, [this] { emit messageRequested(m_link.NotReadyText()); });
    connect(&m_link, &CMachineLink::lost, this, [this] { emit messageRequested(CMachineLink::LostText()); });
}

CKerviaView::~CKerviaView() {
    m_timer.stop();
    // The port is closed with the view; the status bar may be gone already.
    m_link.disconnect(this);
    if (!m_link.Close()) emit messageRequested(CMachineLink::CloseFailedText());
    // The window goes while a run is going: the run stops (the engine removes
    // this run's files) and nothing of it reaches the form any more.
    m_pConvertJob.reset();
}

void CKerviaView::CreateControls() {
    m_form = new QWidget;
    m_form->setObjectName(IdName(kervia_ids::IDD_KERVIA_FORM));
    const DialogUnits units(m_form->font());
    m_form->setFixedSize(units.Rect(kFormRect).size());

    m_group = new QGroupBox(QCoreApplication::translate("Kervia", "数据格式转换"), m_form);
    m_group->setAlignment(Qt::AlignHCenter);
    m_group->setGeometry(units.Rect(kGroupRect));

    // Created in the order the form binds them: convert, cancel, progress, open, import.
    m_btnConvert = CreateButton(kervia_ids::IDC_CONVERT, QCoreApplication::translate("Kervia", "数据转换"),
                                units.Rect(kConvertRect));
    m_btnCancel = CreateButton(kervia_ids::IDC_CANCEL_CONVERT, QCoreApplication::translate("Kervia", "取消"),
                               units.Rect(kCancelRect));
    m_progress = new QProgressBar(m_form);
    m_progress->setObjectName(IdName(kervia_ids::IDC_PROGRESS));
    m_progress->setGeometry(units.Rect(kProgressRect));
    m_progress->setTextVisible(false);
    ShowProgress();
    m_btnOpenPlt = CreateButton(kervia_ids::IDC_OPEN_PLT, QCoreApplication::translate("Kervia", "打开文件(*.plt)"),
                                units.Rect(kOpenPltRect));
    m_btnImportNc =
        CreateButton(kervia_ids::IDC_IMPORT_NC, QCoreApplication::translate("Kervia", "导入文件(*.nc ; *.cnc)"),
                     units.Rect(kImportNcRect));
    m_resultLine = new QLabel(m_form);
    m_resultLine->setObjectName(QStringLiteral("resultLine"));
    m_resultLine->setGeometry(units.Rect(kResultRect));
    m_resultLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_btnOpenFolder = new QPushButton(QCoreApplication::translate("Kervia", "打开所在文件夹"), m_form);
    m_btnOpenFolder->setObjectName(QStringLiteral("openFolder"));
    m_btnOpenFolder->setGeometry(units.Rect(kOpenFolderRect));
    m_btnOpenFolder->setAutoDefault(false);
    m_btnOpenFolder->hide();
    connect(m_btnOpenFolder, &QPushButton::clicked, this,
            [this] { OpenFolder(QFileInfo(m_strResultJobPath).absolutePath()); });

    // The reading of the input and the cut depth, as last chosen.
    auto* readingLabel = new QLabel(QCoreApplication::translate("Kervia", "读取方式:"), m_form);
    readingLabel->setGeometry(units.Rect(kReadingLabelRect));
    m_comboReading = new QComboBox(m_form);
    m_comboReading->setObjectName(IdName(kervia_ids::IDC_READING));
    m_comboReading->setGeometry(units.Rect(kReadingRect));
    m_comboReading->addItem(QCoreApplication::translate("Kervia", "机器格式"), QStringLiteral("machine"));
    m_comboReading->addItem(QCoreApplication::translate("Kervia", "标准格式"), QStringLiteral("standard"));
    readingLabel->setBuddy(m_comboReading);
    auto* depthLabel = new QLabel(QCoreApplication::translate("Kervia", "切削深度(mm):"), m_form);
    depthLabel->setGeometry(units.Rect(kDepthLabelRect));
    m_spinDepth = new QDoubleSpinBox(m_form);
    m_spinDepth->setObjectName(IdName(kervia_ids::IDC_DEPTH));
    m_spinDepth->setGeometry(units.Rect(kDepthRect));
    m_spinDepth->setRange(0.0, 100.0);
    m_spinDepth->setDecimals(2);
    m_spinDepth->setSingleStep(0.1);
    depthLabel->setBuddy(m_spinDepth);
    {
        const QSettings settings = FormSettings();
        const int index = m_comboReading->findData(settings.value(kKeyReading).toString());
        m_comboReading->setCurrentIndex(index < 0 ? 0 : index);
        m_spinDepth->setValue(settings.value(kKeyDepth, 0.0).toDouble());
    }
    connect(m_comboReading, &QComboBox::currentIndexChanged, this, &CKerviaView::SaveReadingChoice);
    connect(m_spinDepth, &QDoubleSpinBox::valueChanged, this, &CKerviaView::SaveReadingChoice);

    // Tab order follows the form: open, import, convert, cancel, reading, depth.
    setTabOrder(m_btnOpenPlt, m_btnImportNc);
    setTabOrder(m_btnImportNc, m_btnConvert);
    setTabOrder(m_btnConvert, m_btnCancel);
    setTabOrder(m_btnCancel, m_comboReading);
    setTabOrder(m_comboReading, m_spinDepth);

    connect(m_btnOpenPlt, &QPushButton::clicked, this, &CKerviaView::OnOpenPlt);
    connect(m_btnImportNc, &QPushButton::clicked, this, &CKerviaView::OnImportNc);
    connect(m_btnConvert, &QPushButton::clicked, this, &CKerviaView::OnConvert);
    connect(m_btnCancel, &QPushButton::clicked, this, &CKerviaView::OnCancelConvert);

    SetButtonStates(true, false, false);
    setWidget(m_form);
}

QPushButton* CKerviaView::CreateButton(int id, const QString& text, const QRect& pixels) {
    auto* button = new QPushButton(text, m_form);
    button->setObjectName(IdName(id));
    button->setGeometry(pixels);
    button->setAutoDefault(false);
    return button;
}

QSize CKerviaView::sizeHint() const {
    const int frame = 2 * frameWidth();
    return m_form->size() + QSize(frame, frame);
}

void CKerviaView::OnInitialUpdate() {
    const std::string programDir = kervia::ProgramDir();
    m_state.programDir = DecodePath(programDir);
    m_state.dataDir = DecodePath(kervia::DefaultDataDir(programDir));
    ShowPortState(m_link.State());
    m_link.SetAutoReconnect(kervia::ProfileAtoi(kervia::profile::ReadString(EncodePath(m_strSettingsPath), kUsbSection,
                                                                            kKeyAutoReconnect, "0", 10)) != 0);
    emit commandStatesChanged();
    m_timer.start();  // restarting replaces the running timer
}

// Pane 2 shows the port state; every write of it goes through here.
void CKerviaView::OnOpenUsbPort() {
    // The command is not offered during the wait; given all the same (a
    // queued trigger), it lets the wait go on.
    if (m_link.State() == CMachineLink::PortState::Waiting) return;
    if (!m_link.Open()) emit messageRequested(m_link.OpenFailureText());
}

void CKerviaView::OnCloseUsbPort() {
    if (!m_link.Close()) emit messageRequested(CMachineLink::CloseFailedText());
}

void CKerviaView::OnAutoReconnect(bool on) {
    if (on == m_link.AutoReconnect()) return;
    m_link.SetAutoReconnect(on);
    // Kept with the machine's parameters; every other line of the file stays.
    const std::string path = EncodePath(m_strSettingsPath);
    std::string text;
    std::string error;
    if (!kervia::profile::ReadFileText(path, text) && errno != ENOENT) {
        error = std::strerror(errno);
    } else {
        text = kervia::profile::SetValue(text, kUsbSection, kKeyAutoReconnect, on ? "1" : "0");
        if (kervia::profile::WriteFileAtomic(path, text, error)) return;
    }
    emit messageRequested(QCoreApplication::translate("Kervia", "无法保存设置到 %1：%2")
                              .arg(QDir::toNativeSeparators(m_strSettingsPath), QString::fromStdString(error)));
}

void CKerviaView::ShowPortState(CMachineLink::PortState state) {
    emit paneTextChanged(PanePort, CMachineLink::StateText(state));
}

kervia::Dialect CKerviaView::Dialect() const {
    return m_comboReading->currentData().toString() == QStringLiteral("standard") ? kervia::Dialect::Standard
                                                                                  : kervia::Dialect::Machine;
}

double CKerviaView::DepthMm() const { return m_spinDepth->value(); }

void CKerviaView::SaveReadingChoice() {
    QSettings settings = FormSettings();
    settings.setValue(kKeyReading, m_comboReading->currentData().toString());
    settings.setValue(kKeyDepth, m_spinDepth->value());
}

void CKerviaView::SetButtonStates(bool fileButtons, bool convert, bool cancel) {
    // The reading belongs to the run: it stays as it is while a run goes.
    m_comboReading->setEnabled(fileButtons);
    m_spinDepth->setEnabled(fileButtons);
    m_btnOpenPlt->setEnabled(fileButtons);
    m_btnImportNc->setEnabled(fileButtons);
    m_btnConvert->setEnabled(convert);
    m_btnCancel->setEnabled(cancel);
}

void CKerviaView::ShowProgress() {
    m_progress->setRange(0, m_progressScale.BarMaximum());
    m_progress->setValue(m_progressScale.BarValue());
    // The percentage of the whole run, while one goes.
    m_progress->setTextVisible(m_bRunning);
}

QString CKerviaView::ChooseFile(const QString& filter) {
    if (m_fileChooser) return m_fileChooser(filter);
    return QFileDialog::getOpenFileName(window(), QString(), m_strLastDir, filter);
}

void CKerviaView::OnOpenPlt() {
    const QString path = ChooseFile(Dialect() == kervia::Dialect::Standard ? kStandardPltFilter : kPltFilter);
    if (!path.isEmpty()) ChooseInput(path, kervia::InputKind::Hpgl);
}

void CKerviaView::OnImportNc() {
    const QString path = ChooseFile(Dialect() == kervia::Dialect::Standard ? kStandardNcFilter : kNcFilter);
    if (!path.isEmpty()) ChooseInput(path, kervia::InputKind::Gcode);
}

bool CKerviaView::ChooseInput(const QString& path, kervia::InputKind kind) {
    // The run reads the input's names until it ends; keep them still till then.
    if (IsConverting() || path.isEmpty()) return false;
    const QFileInfo info(path);
    m_state.inputPath = info.absoluteFilePath();
    m_state.inputName = info.fileName();
    m_state.previewName = m_state.inputPath;
    m_state.fileLoaded = true;
    m_state.inputTitle = DecodePath(kervia::InputTitleFromPath(EncodePath(m_state.inputPath)));
    m_strLastDir = info.absolutePath();
    emit paneTextChanged(PaneInput, m_state.inputName);
    window()->setWindowTitle(m_state.inputName);
    m_state.inputKind = kind;
    m_btnConvert->setEnabled(true);
    m_bPreviewEnabled = true;
    emit commandStatesChanged();
    emit inputChosen(m_state.inputPath);
    return true;
}

bool CKerviaView::ChooseInputByExtension(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        emit messageRequested(
            QCoreApplication::translate("Kervia", "失败打开: %1.").arg(QDir::toNativeSeparators(path)));
        emit inputRefused(path);
        return false;
    }
    kervia::InputKind kind{};
    if (!kervia::InputKindFromPath(EncodePath(path), kind, Dialect())) {
        emit messageRequested(QCoreApplication::translate("Kervia", "不支持的文件类型: %1.").arg(info.fileName()));
        emit inputRefused(path);
        return false;
    }
    return ChooseInput(path, kind);
}

void CKerviaView::OnTimer() {
    if (m_bRunning) ++m_nElapsed;
    emit paneTextChanged(PaneClock, FormatElapsed(m_nElapsed));
}

void CKerviaView::OnConvert() {
    // A second press before the run has started is ignored: one run at a time.
    if (IsConverting() || !m_state.fileLoaded) return;
    kervia::JobRequest request;
    request.inputPath = EncodePath(m_state.inputPath);
    request.inputTitle = EncodePath(m_state.inputTitle);
    request.kind = m_state.inputKind;
    request.dataDir = EncodePath(m_state.dataDir);
    request.settingsPath = EncodePath(m_strSettingsPath);
    request.dialect = Dialect();
    request.depthMm = DepthMm();
    m_strJobPath.clear();
    m_warnings.clear();
    m_pConvertJob = std::make_unique<CBackgroundJob>([this, request](CBackgroundJob& job) {
        ConvertObserver observer(*this, job);
        kervia::JobOutcome outcome;
        try {
            outcome = kervia::RunConversion(request, observer);
        } catch (const std::exception& e) {
            // Reported like any other failure.
            outcome.status = kervia::JobOutcome::Status::Failed;
            observer.OnError(e.what());
        }
        QStringList warnings;
        if (outcome.status == kervia::JobOutcome::Status::Completed)
            for (const std::string& text : outcome.report.WarningTexts(3)) warnings << QString::fromStdString(text);
        job.Report([this, path = DecodePath(outcome.jobPath), warnings] {
            m_strJobPath = path;
            m_warnings = warnings;
        });
        switch (outcome.status) {
            case kervia::JobOutcome::Status::Completed: return CBackgroundJob::RunStatus::Completed;
            case kervia::JobOutcome::Status::Cancelled: return CBackgroundJob::RunStatus::Cancelled;
            case kervia::JobOutcome::Status::Failed: break;
        }
        return CBackgroundJob::RunStatus::Failed;
    });
    connect(m_pConvertJob.get(), &CBackgroundJob::finished, this, &CKerviaView::OnJobFinished);
    emit commandStatesChanged();
}

void CKerviaView::OnJobStarted() {
    m_bRunning = true;
    m_nElapsed = 0;
    emit paneTextChanged(PaneMessage, QCoreApplication::translate("Kervia", "数据处理..."));
    m_strRunError.clear();
    ShowResult(QCoreApplication::translate("Kervia", "数据处理..."), QString(), false);
    emit paneTextChanged(PaneClock, FormatElapsed(m_nElapsed));
    m_bPreviewEnabled = false;
    SetButtonStates(false, false, true);
    ShowProgress();
    emit commandStatesChanged();
}

void CKerviaView::OnProgressRange(qint64 chunks) {
    m_progressScale.SetRange(chunks);
    ShowProgress();
}

void CKerviaView::OnProgressStep() {
    m_progressScale.Step();
    ShowProgress();
}

void CKerviaView::OnCancelConvert() {
    if (m_pConvertJob) m_pConvertJob->Cancel();
    m_btnCancel->setEnabled(false);
}

// The reason is shown once, in the result line, when the run is over.
void CKerviaView::OnEngineError(const QString& message) { m_strRunError = message; }

void CKerviaView::ShowResult(const QString& text, const QString& jobPath, bool failed) {
    m_strResultJobPath = jobPath;
    m_strResultText = text;
    // Long paths keep both ends; the tooltip has the whole text.
    m_resultLine->setText(m_resultLine->fontMetrics().elidedText(text, Qt::ElideMiddle, m_resultLine->width()));
    m_resultLine->setToolTip(text);
    QPalette palette = m_resultLine->palette();
    palette.setColor(QPalette::WindowText, failed ? QColor(0xb0, 0, 0) : this->palette().color(QPalette::WindowText));
    m_resultLine->setPalette(palette);
    m_btnOpenFolder->setVisible(!jobPath.isEmpty());
}

void CKerviaView::OpenFolder(const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }

void CKerviaView::OnJobFinished(CBackgroundJob::RunStatus status) {
    switch (status) {
        case CBackgroundJob::RunStatus::Completed:
            // Only a job file that is there is reported.
            if (QFileInfo::exists(m_strJobPath)) {
                const QString job = QDir::toNativeSeparators(m_strJobPath);
                emit paneTextChanged(PaneMessage, job);
                ShowResult(QCoreApplication::translate("Kervia", "转换完成：%1").arg(job), m_strJobPath, false);
            } else {
                emit paneTextChanged(PaneMessage, QCoreApplication::translate("Kervia", "数据处理失败"));
                ShowResult(QCoreApplication::translate("Kervia", "数据处理失败"), QString(), true);
            }
            break;
        case CBackgroundJob::RunStatus::Cancelled:
            emit paneTextChanged(PaneMessage, QCoreApplication::translate("Kervia", "取消数据处理"));
            ShowResult(QCoreApplication::translate("Kervia", "取消数据处理"), QString(), false);
            break;
        case CBackgroundJob::RunStatus::Failed:
            emit paneTextChanged(PaneMessage, QCoreApplication::translate("Kervia", "数据处理失败"));
            ShowResult(m_strRunError.isEmpty()
                           ? QCoreApplication::translate("Kervia", "数据处理失败")
                           : QCoreApplication::translate("Kervia", "数据处理失败：%1").arg(m_strRunError),
                       QString(), true);
            break;
    }
    m_bRunning = false;
    m_bPreviewEnabled = true;
    SetButtonStates(true, true, false);
    m_progressScale.Reset();
    ShowProgress();
    emit commandStatesChanged();
    // What the conversion did not use, in one message; the job's path stays
    // in the status bar.
    if (status == CBackgroundJob::RunStatus::Completed && !m_warnings.isEmpty())
        emit messageRequested(QCoreApplication::translate("Kervia", "转换完成, 但有以下警告:\n\n") +
                              m_warnings.join(u'\n'));
}

void CKerviaView::OnSystemParams() { RunSystemParamsCommand(window(), m_strSettingsPath); }
