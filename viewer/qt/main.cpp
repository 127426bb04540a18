// Kavelo, the JSON viewer: creates the application and the main window and runs the event loop.
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
#include "platform/process_exit.h"
#include "viewer/qt/application.h"
#include "viewer/qt/frmkavelo.h"

#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Every argument is a file name, as given: Qt sees only the program name, so that a file
    // called "-style" is a file and not an option.
    std::vector<std::string> args(argv + 1, argv + argc);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};

    orvane::SetDefaultArraysAsObjects(false);
    kavelo::TKaveloApplication app(qtArgc, qtArgv);
    // The code page follows the locale, which the application has just taken on.
    platform::setCodePage(platform::codePageFromLocale());

    auto frmKavelo = std::make_unique<kavelo::TfrmKavelo>(std::move(args));
    frmKavelo->show();
    const int status = app.exec();
    // The window's tree and documents go with the process; the application still closes down
    // (the clipboard's text is handed over to the system).
    if constexpr (!platform::kTeardownAtExit)
        (void)frmKavelo.release();
    return status;
}
