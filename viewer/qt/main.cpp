// Kavelo, the JSON viewer: creates the application and the main window and runs the event loop.
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
#include "viewer/qt/application.h"
#include "tools/common/command_line.h"
#include "viewer/qt/frmkavelo.h"

#include <string>
#include <vector>

namespace {

constexpr char kUsage[] =
    "Usage: kavelo [FILE...]\n"
    "       kavelo --help | --version\n";

constexpr char kHelp[] =
    "Usage: kavelo [FILE...]\n"
    "       kavelo --help | --version\n"
    "\n"
    "Opens the Kavelo JSON viewer on the files: the items of one file's document at the top\n"
    "level, one node per file for several files. Files are JSON text (ANSI, UTF-8 or UTF-16LE\n"
    "with a byte-order mark) or its zlib stream in a file named *.jsonz. Every argument is a file\n"
    "name as given, except --help or --version as the only argument (a file of that name can be\n"
    "opened as ./--help).\n"
    "\n"
    "Keys: Ctrl+C copies the selected node's caption, Ctrl+Shift+C its value, Ctrl+F finds text\n"
    "in the captions, F3 and Shift+F3 search on forwards and backwards.\n";

} // namespace

int main(int argc, char** argv)
{
    // Answered before the application exists, so without a display.
    if (const auto status = kavelo::AnswerInfoRequest(argc, argv, {"kavelo", kUsage, kHelp}))
        return *status;

    // Every argument is a file name, as given: Qt sees only the program name, so that a file
    // called "-style" is a file and not an option.
    std::vector<std::string> args(argv + 1, argv + argc);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};

    orvane::SetDefaultArraysAsObjects(false);
    kavelo::TKaveloApplication app(qtArgc, qtArgv);
    // The code page follows the locale, which the application has just taken on.
    platform::setCodePage(platform::codePageFromLocale());

    kavelo::TfrmKavelo frmKavelo(std::move(args));
    frmKavelo.show();
    return app.exec();
}
