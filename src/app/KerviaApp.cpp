// Start-up of the desktop program (see KerviaApp.h): the command line read, the main
// window made and shown, the application's own commands, and the way out on a signal.

#include "app/KerviaApp.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTimer>

#include "app/AboutDlg.h"
#include "app/MainFrame.h"
#include "preview/PreviewPath.h"
#include "engine/data_dir.h"
#include "kervia_version.h"
#include "workflow/KerviaView.h"

using namespace kervia_ids;

CCommandLineInfo ParseKerviaCommandLine(const QStringList& arguments) {
    CCommandLineInfo info;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            info.showHelp = true;
        } else if (arg == QLatin1String("--version")) {
            info.showVersion = true;
        } else if (arg == QLatin1String("--settings")) {
            if (i + 1 >= arguments.size()) {
                info.error = QStringLiteral("--settings needs a file name");
                return info;
            }
            info.settingsFile = arguments[++i];
        } else if (arg.startsWith(QLatin1String("--settings="))) {
            info.settingsFile = arg.mid(11);
            if (info.settingsFile.isEmpty()) {
                info.error = QStringLiteral("--settings needs a file name");
                return info;
            }
        } else if (arg == QLatin1String("--lang") || arg.startsWith(QLatin1String("--lang="))) {
            QString value;
            if (arg.size() > 6) {
                value = arg.mid(7);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            }
            if (!kervia::ParseLanguageOption(value.toStdString(), info.language)) {
                info.error = QStringLiteral("--lang takes zh or en");
                return info;
            }
            info.languageGiven = true;
        } else if (arg == QLatin1String("--")) {
            if (i + 1 < arguments.size() && info.inputFile.isEmpty() && i + 2 == arguments.size()) {
                info.inputFile = arguments[i + 1];
            } else if (i + 1 < arguments.size()) {
                info.error = QStringLiteral("only one input file may be given");
            }
            return info;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            info.error = QStringLiteral("unknown option: %1").arg(arg);
            return info;
        } else if (info.inputFile.isEmpty()) {
            info.inputFile = arg;
        } else {
            info.error = QStringLiteral("only one input file may be given");
            return info;
        }
    }
    return info;
}

kervia::Language InterfaceLanguage(const CCommandLineInfo& info) {
    return info.languageGiven ? info.language : kervia::LanguageFromEnvironment();
}

QString KerviaUsage() {
    return QStringLiteral(
        "Usage: kervia [options] [FILE]\n"
        "Converts HPGL (*.plt) and G-code (*.nc, *.cnc) drawings into job files for the\n"
        "carving machine.\n"
        "\n"
        "  FILE             input to choose at start (kind by its extension)\n"
        "  --settings FILE  machine settings file (default: Kestro.ini in the working\n"
        "                   directory when it is there, else\n"
        "                   $XDG_CONFIG_HOME/kervia/Kestro.ini, ~/.config/kervia)\n"
        "  --lang zh|en     language of the interface (default: from the locale,\n"
        "                   Chinese for zh_* and C, English otherwise)\n"
        "  -h, --help       show this text and exit\n"
        "  --version        show the version and exit\n"
        "\n"
        "Job files go to $XDG_DATA_HOME/kervia/data (~/.local/share/kervia/data);\n"
        "a build tree or a portable copy keeps them in the data folder beside the\n"
        "program. KERVIA_DATA_DIR overrides both.\n");
}

CKerviaApp::CKerviaApp() = default;

CKerviaApp::~CKerviaApp() = default;

bool CKerviaApp::InitInstance(const CCommandLineInfo& cmdInfo) {
    QApplication::setApplicationName(QStringLiteral("Kervia"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kervia"));  // docks match the window to its desktop entry
    QApplication::setApplicationVersion(QStringLiteral(KERVIA_VERSION_SHORT));
    m_strSettingsPath = cmdInfo.settingsFile.isEmpty()
                            ? QFile::decodeName(QByteArray::fromStdString(kervia::DefaultSettingsPath()))
                            : QDir::current().absoluteFilePath(cmdInfo.settingsFile);

    m_pMainWnd = std::make_unique<CMainFrame>();
    CKerviaView* view = m_pMainWnd->FormView();
    view->SetSettingsPath(m_strSettingsPath);
    connect(m_pMainWnd->commandAction(ID_APP_ABOUT), &QAction::triggered, this, &CKerviaApp::OnAppAbout);
    connect(m_pMainWnd->commandAction(ID_FILE_NEW), &QAction::triggered, this, &CKerviaApp::OnFileNew);

    view->OnInitialUpdate();
    // The window fits the form where the screen allows (made smaller, the form scrolls).
    QSize size = m_pMainWnd->sizeHint();
    if (const QScreen* screen = m_pMainWnd->screen()) size = size.boundedTo(screen->availableSize());
    m_pMainWnd->resize(size);
    // Where and as large as the operator left it last time.
    m_pMainWnd->RestoreWindowGeometry();
    m_pMainWnd->show();
    m_pMainWnd->setWindowTitle(QStringLiteral("Morvane"));

    // A job file given is previewed; any other file becomes the input.
    if (!cmdInfo.inputFile.isEmpty()) {
        const QString path = QDir::current().absoluteFilePath(cmdInfo.inputFile);
        if (kervia::preview::IsJobFile(QFile::encodeName(path).toStdString()))
            m_pMainWnd->OpenJobFile(path);
        else
            view->ChooseInputByExtension(path);
    }
    return true;
}

void CKerviaApp::OnAppAbout() {
    CAboutDlg dlg(m_pMainWnd.get());
    dlg.exec();
}

void CKerviaApp::OnFileNew() {
    m_pMainWnd->FormView()->OnInitialUpdate();
    m_pMainWnd->setWindowTitle(QStringLiteral("Untitled - Kervia"));
}

void CKerviaApp::OnTerminationSignal(int signal) {
    if (m_nExitSignal != 0) return;  // on the way out already
    m_nExitSignal = signal;
    CKerviaView* view = m_pMainWnd ? m_pMainWnd->FormView() : nullptr;
    if (view == nullptr || !view->IsConverting()) {
        QuitAfterSignal();
        return;
    }
    // The run ends the way the cancel button ends it: the engine removes its
    // files before the run reports that it is over.
    connect(view, &CKerviaView::commandStatesChanged, this, [this, view] {
        if (!view->IsConverting()) QuitAfterSignal();
    });
    view->OnCancelConvert();
    QTimer::singleShot(kCleanUpWaitMs, this, &CKerviaApp::QuitAfterSignal);
}

void CKerviaApp::QuitAfterSignal() {
    if (m_bQuitting) return;
    m_bQuitting = true;
    // The frame closes as when the operator closes it: settings kept, the
    // port closed. A run still going on is stopped and waited for when the
    // window goes.
    if (m_pMainWnd) m_pMainWnd->close();
    emit quitRequested(ExitCodeAfterSignal());
}
