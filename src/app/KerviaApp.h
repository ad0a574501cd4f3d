// Start-up of the desktop program: command line, main window, application
// commands (About, re-initialise, open).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "engine/language.h"

class CMainFrame;

struct CCommandLineInfo {
    bool showHelp = false;
    bool showVersion = false;
    QString settingsFile;        // --settings FILE; empty: Kestro.ini in the working directory
    QString inputFile;           // a file to choose as the input at start
    bool languageGiven = false;  // --lang zh|en; otherwise the locale decides
    kervia::Language language = kervia::Language::Chinese;
    QString error;  // why the command line is not usable
};

// Reads the arguments that follow the program name.
CCommandLineInfo ParseKerviaCommandLine(const QStringList& arguments);
// The interface language: --lang when given, else the one the environment's
// locale names.
kervia::Language InterfaceLanguage(const CCommandLineInfo& info);
QString KerviaUsage();

class CKerviaApp : public QObject {
    Q_OBJECT
public:
    CKerviaApp();
    ~CKerviaApp() override;

    // Builds and shows the main window. The settings file path is made
    // absolute here, once, from the working directory at start.
    bool InitInstance(const CCommandLineInfo& cmdInfo);

    CMainFrame* MainWindow() const { return m_pMainWnd.get(); }
    const QString& SettingsPath() const { return m_strSettingsPath; }

    // A signal sent to the program, when it has asked to quit: 128 + its
    // number; 0 before.
    int ExitCodeAfterSignal() const { return m_bQuitting ? 128 + m_nExitSignal : 0; }

public slots:
    void OnAppAbout();
    // Re-initialises the program: the views run their initial update again.
    void OnFileNew();
    // The program was told by `signal` to end: a run going on is cancelled
    // as the cancel button does, and once it has cleaned up (or after
    // kCleanUpWaitMs at the most) the window closes and quitRequested()
    // follows.
    void OnTerminationSignal(int signal);

signals:
    // The program should end now with `exitCode`.
    void quitRequested(int exitCode);

private:
    static constexpr int kCleanUpWaitMs = 10000;
    void QuitAfterSignal();

    std::unique_ptr<CMainFrame> m_pMainWnd;
    QString m_strSettingsPath;
    int m_nExitSignal = 0;
    bool m_bQuitting = false;
};
