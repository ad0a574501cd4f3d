// The main form: choice of the input, the conversion run with its progress,
// cancel and elapsed-time clock, and the status texts of the run.
#pragma once

#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "workflow/BackgroundJob.h"
#include "workflow/FormTools.h"
#include "workflow/JobState.h"
#include "workflow/MachineLink.h"

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

// Command and control ids; widgets and actions carry them as object names.
namespace kervia_ids {
inline constexpr int IDD_KERVIA_FORM = 101;
inline constexpr int IDC_OPEN_PLT = 1001;
inline constexpr int IDC_IMPORT_NC = 1006;
inline constexpr int IDC_PROGRESS = 1007;
inline constexpr int IDC_CANCEL_CONVERT = 1012;
inline constexpr int IDC_CONVERT = 1013;
inline constexpr int IDC_READING = 1014;  // machine or standard reading
inline constexpr int IDC_DEPTH = 1015;    // standard HP-GL cut depth, mm
inline constexpr int ID_VIEW_PREVIEW = 32775;
inline constexpr int ID_VIEW_CLOSE_PREVIEW = 32782;
inline constexpr int ID_OPEN_USB_PORT = 32816;
inline constexpr int ID_SYSTEM_PARAMS = 32817;
inline constexpr int ID_CLOSE_USB_PORT = 32818;
inline constexpr int ID_AUTO_RECONNECT = 32819;
inline constexpr int ID_FILE_IMPORT = 32830;
inline constexpr int ID_FILE_RELOAD = 32831;
inline constexpr int ID_FILE_CONVERT = 32832;
inline constexpr int ID_VIEW_PREVIEW_BAR = 32833;
inline constexpr int ID_OPEN_JOB_FILE = 32834;  // the preview of a job file
inline constexpr int ID_VIEW_TRAVEL = 32835;    // the preview's travel moves shown or hidden
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_MRU_FILE1 = 57616;  // the recent files, up to kRecentFileCount of them
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;
inline constexpr int AFX_IDW_TOOLBAR = 59392;
inline constexpr int AFX_IDW_STATUS_BAR = 59393;
}  // namespace kervia_ids

class CKerviaView : public QScrollArea {
    Q_OBJECT
public:
    // Status bar panes.
    enum Pane { PaneMessage = 0, PaneInput = 1, PanePort = 2, PaneClock = 3 };

    explicit CKerviaView(QWidget* parent = nullptr);
    ~CKerviaView() override;

    // Runs at start-up and again whenever the program is re-initialised.
    void OnInitialUpdate();

    void SetSettingsPath(const QString& path) { m_strSettingsPath = path; }
    const QString& SettingsPath() const { return m_strSettingsPath; }

    const CJobState& JobState() const { return m_state; }
    bool IsFileLoaded() const { return m_state.fileLoaded; }
    // The input the preview shows, by its full path.
    const QString& InputPath() const { return m_state.previewName; }
    bool IsPreviewEnabled() const { return m_bPreviewEnabled; }
    // A conversion is on its way (from the press of "数据转换" to its end).
    bool IsConverting() const { return m_pConvertJob && m_pConvertJob->IsRunning(); }
    bool IsRunning() const { return m_bRunning; }
    // The last run's outcome as the result line shows it (its whole text),
    // and the button that opens the job's folder after a completed run.
    const QString& ResultText() const { return m_strResultText; }
    QPushButton* OpenFolderButton() const { return m_btnOpenFolder; }
    // "数据转换" may start a run: a file is chosen and no run is on its way.
    bool CanConvert() const { return m_state.fileLoaded && !IsConverting(); }
    int Elapsed() const { return m_nElapsed; }

    // Makes `path` the input, as a file dialog does; refused while a
    // conversion is on its way. Returns whether the input changed.
    bool ChooseInput(const QString& path, kervia::InputKind kind);
    // The same with the kind taken from the extension; an unknown extension or
    // a missing file is reported.
    bool ChooseInputByExtension(const QString& path);

    // Status pane 2: "端口关闭", "等待机器就绪…" or "端口打开". The only
    // writer of that pane.
    void ShowPortState(CMachineLink::PortState state);
    // The machine's USB port, for the command states.
    const CMachineLink& MachineLink() const { return m_link; }
    CMachineLink& MachineLink() { return m_link; }

    // The reading of the input and the cut depth the next run uses: the
    // form's choice, remembered between starts (QSettings, ~/.config/kervia).
    kervia::Dialect Dialect() const;
    double DepthMm() const;

    // Where the open buttons and commands ask for an input: the file dialog,
    // or a chooser given in its place (given a filter, returns a path or
    // empty), e.g. one that answers without a dialog.
    using FileChooser = std::function<QString(const QString& filter)>;
    void SetFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }

    // The whole form, so that the frame can fit it.
    QSize sizeHint() const override;

public slots:
    void OnOpenPlt();
    void OnImportNc();
    void OnConvert();
    void OnCancelConvert();
    void OnTimer();
    void OnSystemParams();
    // Opens the machine's USB port (again, when it is open); pane 2 shows
    // "等待机器就绪…", then "端口打开" once the machine is ready.
    void OnOpenUsbPort();
    // Closes the port, also during the wait for the machine.
    void OnCloseUsbPort();
    // Whether the port opens again by itself once a lost machine is back;
    // kept in the settings file ([USB] AutoReconnect), read at start-up.
    void OnAutoReconnect(bool on);

signals:
    // Something that the frame's command states depend on has changed.
    void commandStatesChanged();
    // A status bar pane (Pane) shows `text` from now on.
    void paneTextChanged(int pane, const QString& text);
    // The operator must be told `message` (the frame shows a message box).
    void messageRequested(const QString& message);
    // The input is now `path` (whatever route chose it), or a file chosen
    // could not be taken (refused: the old input stays the form's).
    void inputChosen(const QString& path);
    void inputRefused(const QString& path);

protected:
    // Asks for an input with an open-file dialog of the given filter; empty
    // when the operator cancels.
    virtual QString ChooseFile(const QString& filter);
    // Opens `folder` in the desktop's file manager.
    virtual void OpenFolder(const QString& folder);

private slots:
    void OnJobStarted();
    void OnProgressRange(qint64 chunks);
    void OnProgressStep();
    void OnEngineError(const QString& message);
    void OnJobFinished(CBackgroundJob::RunStatus status);

private:
    class ConvertObserver;

    void CreateControls();
    QPushButton* CreateButton(int id, const QString& text, const QRect& pixels);
    void ShowProgress();
    void SetButtonStates(bool fileButtons, bool convert, bool cancel);
    void SaveReadingChoice();
    // The result line: `text`, in red when the run failed; `jobPath` (the
    // job of a completed run, else empty) is what "打开所在文件夹" opens.
    void ShowResult(const QString& text, const QString& jobPath, bool failed);

    QWidget* m_form = nullptr;
    QGroupBox* m_group = nullptr;
    QPushButton* m_btnConvert = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_btnOpenPlt = nullptr;
    QPushButton* m_btnImportNc = nullptr;
    QComboBox* m_comboReading = nullptr;
    QDoubleSpinBox* m_spinDepth = nullptr;
    QLabel* m_resultLine = nullptr;
    QPushButton* m_btnOpenFolder = nullptr;
    QString m_strResultText;     // the result line's whole text
    QString m_strResultJobPath;  // the job file it names, after a completed run
    QString m_strRunError;       // why the running or last run failed

    CJobState m_state;
    QString m_strSettingsPath = QStringLiteral("Kestro.ini");
    QString m_strLastDir;
    FileChooser m_fileChooser;

    int m_nElapsed = 0;
    // The conversion run; its job reports to the slots above.
    std::unique_ptr<CBackgroundJob> m_pConvertJob;
    QString m_strJobPath;    // the job file the last run made (Completed only)
    QStringList m_warnings;  // the warnings of the last run's report (Completed only)
    QTimer m_timer;
    bool m_bPreviewEnabled = false;
    bool m_bRunning = false;
    CProgressScale m_progressScale;

    CMachineLink m_link;  // the machine's USB port
};
