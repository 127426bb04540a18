// Kavelo, the JSON viewer: creates the application and the main window and runs the event loop.
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
#include "tools/common/process_exit.h"
#include "viewer/load_ahead.h"
#include "viewer/qt/application.h"
#include "viewer/qt/frmkavelo.h"
#include "viewer/qt/qt_services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

QtMessageHandler g_qtHandler = nullptr;

// Without a display Qt ends the program with abort() and a text about reinstalling it; the
// user is told what is wrong instead, and the exit status is 1.
void StartUpMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("could not connect to display")))
        return;
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        if (display.isEmpty() && wayland.isEmpty())
            std::fprintf(stderr, "kavelo: no display to open the window on: DISPLAY is not set\n");
        else
            std::fprintf(stderr, "kavelo: cannot connect to the display \"%s\"\n",
                         (display.isEmpty() ? wayland : display).constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    // A thread of Qt's that cannot start when memory is short (the one that reads the display's
    // events, those that help to draw) leaves Qt waiting for it for ever: the program ends, as
    // the tools do when memory runs out, rather than hang without a window or a box.
    if ((type == QtWarningMsg || type == QtCriticalMsg) && message.contains(QLatin1String("Thread creation error"))) {
        std::fprintf(stderr, "kavelo: Out of memory\n");
        std::fflush(stderr);
        std::_Exit(2);
    }
    if (g_qtHandler)
        g_qtHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv)
{
    // Every argument is a file name, as given: Qt sees only the program name, so that a file
    // called "-style" is a file and not an option.
    std::vector<std::string> args(argv + 1, argv + argc);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};

    orvane::SetDefaultArraysAsObjects(false);
    // The code page follows the locale of the environment, which the application takes on.
    orvane::platform::setCodePage(orvane::platform::codePageFromLocale());
    // One file is loaded meanwhile the toolkit starts and the window is made.
    std::unique_ptr<kavelo::LoadAhead> ahead;
    const auto named = [](const std::string& a) { return !a.empty(); };
    if (std::count_if(args.begin(), args.end(), named) == 1)
        ahead = std::make_unique<kavelo::LoadAhead>(*std::find_if(args.begin(), args.end(), named), orvane::ParseOptions());
    g_qtHandler = qInstallMessageHandler(StartUpMessages);
    kavelo::TKaveloApplication app(qtArgc, qtArgv);
    kavelo::ReserveRoomForBoxes();

    kavelo::TfrmKaveloServices services;
    services.loadAhead = ahead.get();
    auto frmKavelo = std::make_unique<kavelo::TfrmKavelo>(std::move(args), services);
    frmKavelo->show();
    const int status = app.exec();
    // The window's tree and documents go with the process; the application still closes down
    // (the clipboard's text is handed over to the system).
    if constexpr (!kavelo::kTeardownAtExit)
        (void)frmKavelo.release();
    return status;
}
