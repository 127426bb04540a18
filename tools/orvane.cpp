// orvane: loads JSON files the way the viewer does and writes each document back as compact
// JSON text, one line per file, on standard output.
#include "orvane/load.h"
#include "orvane/orvane.h"
#include "orvane/platform/errors.h"
#include "tools/common/process_exit.h"
#include "tools/common/command_line.h"
#include "tools/common/console_output.h"
#include "tools/common/console_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kProgram[] = "orvane";

constexpr char kUsage[] =
    "Usage: orvane [--arrays-as-objects] [--codepage=1252|65001] FILE...\n"
    "  or:  orvane --indent=N [--arrays-as-objects] [--codepage=1252|65001] FILE...\n"
    "  or:  orvane --help | --version\n";

constexpr char kHelp[] =
    "Usage: orvane [--arrays-as-objects] [--codepage=1252|65001] FILE...\n"
    "  or:  orvane --indent=N [--arrays-as-objects] [--codepage=1252|65001] FILE...\n"
    "  or:  orvane --help | --version\n"
    "\n"
    "Loads each FILE as the Kavelo viewer does and writes the document's compact JSON text to\n"
    "standard output as UTF-8, followed by a line feed. Files are handled in order.\n"
    "\n"
    "Loading: a name ending in \".jsonz\" is inflated as a zlib stream first. The text is read as\n"
    "UTF-16LE after an FF FE byte-order mark, as UTF-8 after EF BB BF, and in the code page\n"
    "otherwise. A text that starts with \"[\" becomes the value of the empty key. The parser is\n"
    "lenient. A FILE of \"-\" reads standard input as a plain file. Characters that UTF-8 cannot\n"
    "carry (a lone surrogate) are written as U+FFFD. Messages go to standard error, in UTF-8.\n"
    "\n"
    "Options (anywhere on the line; a unique abbreviation will do):\n"
    "  --arrays-as-objects   hold JSON arrays as array objects (IJSONArray) instead of variant\n"
    "                        arrays; the text written is the same\n"
    "  --codepage=CP         the code page of unmarked files: 1252 (Windows Western European)\n"
    "                        or 65001 (UTF-8); by default 1252 when the locale's character set\n"
    "                        is a single-byte one (ISO-8859-1, for instance), else 65001\n"
    "  --indent=N            write each document pretty-printed instead: one member or element\n"
    "                        per line, N blanks (0 to 32) per level, \"key\": value\n"
    "  -h, --help            this text\n"
    "  --version             the program's name and version\n"
    "  --                    the arguments after it are all files\n"
    "\n"
    "Exit status: 0 when every file was loaded and written; 1 when a file had a parse error (the\n"
    "error goes to standard error, and what was parsed before it is still written); 2 when a file\n"
    "could not be loaded at all (cannot be opened, bad \".jsonz\" data, a number that cannot be\n"
    "converted: nothing is written for it), when memory ran out (the program stops there), when\n"
    "standard output cannot be written, or when the command line is wrong. With several files the\n"
    "status is the highest reached. A reader that goes away (orvane FILE | head -1) ends the\n"
    "program through SIGPIPE, as it ends other filters; with SIGPIPE ignored, the failed write is\n"
    "reported and the status is 2.\n";

constexpr kavelo::ProgramText kText = {kProgram, kUsage, kHelp};

// What the command line asks of loading and writing, the same for every file. The code page of
// --codepage is the process's (messages and keys are narrowed in it); loading takes it from there.
bool g_arraysAsObjects = false;
orvane::WriteOptions g_write; // compact unless --indent

void writeAll(std::FILE* to, std::string_view bytes)
{
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), to);
}

// The message of an error, as UTF-8: the library's messages quote the text in the code page; a
// file system's (a path, the system's reason) are bytes as the system gave them.
std::string messageText(const std::exception& e)
{
    if (dynamic_cast<const orvane::platform::EFOpenError*>(&e))
        return orvane::platform::errorMessage(e);
    return kavelo::CodePageToUtf8(orvane::platform::errorMessage(e));
}

// Running out of memory ends the program: the message once (after a parse error found before it),
// status 2.
[[noreturn]] void outOfMemory(const std::string& fileName, const std::string& parseError) noexcept
{
    if (!parseError.empty()) {
        kavelo::WriteStandardError(parseError);
        kavelo::WriteStandardError("\n");
    }
    kavelo::WriteStandardError("Error loading \"");
    kavelo::WriteStandardError(fileName);
    kavelo::WriteStandardError("\":\nOut of memory\n");
    kavelo::ExitNow(kProgram, kavelo::kFailureStatus);
}

// The compact text goes to standard output as the writer makes it, a chunk at a time.
struct StdoutSink final : orvane::IJSONSink {
    void Write(const char* bytes, size_t count) override
    {
        kavelo::WriteStandardOutput(kProgram, std::string_view(bytes, count));
    }
};

// Loads and writes one file; returns its exit status. The document stays in `kept`, so that the
// last one need not be released before the process ends.
int processFile(const std::string& fileName, orvane::platform::ComPtr<orvane::IOrvane>& kept)
{
    kept = nullptr; // the one before goes first, so that two never take memory at once
    std::string parseError; // until it is shown
    bool parsedToTheEnd = true;
    try {
        orvane::platform::orOutOfMemory([&] {
            orvane::ParseOptions options;
            options.arraysAsObjects = g_arraysAsObjects;
            orvane::LoadResult loaded = fileName == "-" ? orvane::LoadBytes(orvane::ReadStandardInput(), options)
                                                        : orvane::LoadFile(fileName, options);
            kept = loaded.document;
            if (loaded.damage) {
                // Damaged compressed data as the window says it, the parse error of its text after it.
                parseError = "Error loading \"" + fileName + "\":\n" + *loaded.damage;
                if (loaded.error)
                    parseError += "\n" + kavelo::WithLineFeeds(messageText(*loaded.error));
                parsedToTheEnd = false;
            } else if (loaded.error) {
                parseError = kavelo::ParseErrorText(kProgram, fileName, *loaded.error, loaded.errorPlace);
                parseError.pop_back(); // the line feed comes when it is written
                parsedToTheEnd = false;
            }
            // The error first, then what was parsed before it.
            if (!parseError.empty()) {
                writeAll(stderr, parseError + "\n");
                parseError.clear();
            }
            StdoutSink out;
            orvane::WriteUtf8(*kept, out, g_write);
            kavelo::WriteStandardOutput(kProgram, "\n");
        });
    } catch (const orvane::platform::EOutOfMemory&) {
        outOfMemory(fileName, parseError);
    } catch (const std::exception& e) {
        if (!parseError.empty())
            writeAll(stderr, parseError + "\n");
        writeAll(stderr, "Error loading \"" + fileName + "\":\n" + messageText(e) + "\n");
        return 2;
    }
    kavelo::FlushStandardOutput(kProgram);
    return parsedToTheEnd ? 0 : 1;
}

int run(int argc, char** argv)
{
    const kavelo::ParsedCommandLine parsed = kavelo::ParseCommandLine(argc, argv, {
        {"arrays-as-objects", false, [](const std::string&) {
             g_arraysAsObjects = true;
             return std::string();
         }},
        kavelo::CodePageOption(),
        {"indent", true, [](const std::string& value) {
             long n = 0;
             if (!kavelo::ParseCount(value, 0, 32, n))
                 return "bad indent: " + value + " (0 to 32)";
             g_write.indent = unsigned(n);
             return std::string();
         }},
    });
    if (parsed.action != kavelo::ParsedCommandLine::Action::Run)
        return kavelo::AnswerCommandLine(parsed, kText);
    if (parsed.operands.empty()) {
        std::fputs(kUsage, stderr);
        std::fputs("Try \"orvane --help\" for more.\n", stderr);
        return kavelo::kBadCommandLine;
    }
    int status = 0;
    orvane::platform::ComPtr<orvane::IOrvane> kept;
    for (const std::string& file : parsed.operands) {
        const int fileStatus = processFile(file, kept);
        if (fileStatus > status)
            status = fileStatus;
    }
    kavelo::FlushStandardOutput(kProgram);
    // The last document goes with the process.
    return kavelo::EndWithoutTeardown(status);
}

} // namespace

int main(int argc, char** argv)
{
    kavelo::GuardStandardStreams();
    try {
        return orvane::platform::orOutOfMemory([&] { return run(argc, argv); });
    } catch (const orvane::platform::EOutOfMemory&) {
        kavelo::WriteStandardError("orvane: Out of memory\n");
        kavelo::ExitNow(kProgram, kavelo::kFailureStatus);
    }
}
