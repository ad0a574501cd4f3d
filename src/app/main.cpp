// The Kervia desktop program.
#include <QApplication>
#include <cstdio>

#include "app/KerviaApp.h"
#include "app/TerminationSignals.h"
#include "app/Translations.h"
#include "kervia_version.h"

namespace {

// Help and version need no display; they are answered before the window
// system is reached. Returns the exit code, or -1 to go on.
int AnswerWithoutDisplay(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    for (const QString& arg : arguments) {
        if (arg == QLatin1String("--")) break;
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            std::fputs(qPrintable(KerviaUsage()), stdout);
            return 0;
        }
        if (arg == QLatin1String("--version")) {
            std::puts("Kervia Version " KERVIA_VERSION_SHORT);
            return 0;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int code = AnswerWithoutDisplay(argc, argv); code >= 0) return code;

    QApplication app(argc, argv);  // takes the window system's own options
    const CCommandLineInfo cmdInfo = ParseKerviaCommandLine(QApplication::arguments().mid(1));
    if (!cmdInfo.error.isEmpty()) {
        std::fprintf(stderr, "kervia: %s\n\n%s", qPrintable(cmdInfo.error), qPrintable(KerviaUsage()));
        return 2;
    }
    InstallTranslations(app, InterfaceLanguage(cmdInfo));
    CKerviaApp theApp;
    // SIGTERM, SIGHUP and SIGINT end the program as closing its window does,
    // a run cancelled and cleaned up first; the exit status then tells the
    // signal (128 + its number), as a shell reports a program it ended.
    CTerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &CTerminationSignals::arrived, &theApp, &CKerviaApp::OnTerminationSignal);
    QObject::connect(&theApp, &CKerviaApp::quitRequested, &app, &QCoreApplication::exit);
    if (!theApp.InitInstance(cmdInfo)) return 1;
    const int status = app.exec();
    return theApp.ExitCodeAfterSignal() != 0 ? theApp.ExitCodeAfterSignal() : status;
}
