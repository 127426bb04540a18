// orvane: loads JSON files the way the viewer does and writes each back as compact JSON text that
// changes none of its data (or, with --document, as the library writes the document), one line
// per file, on standard output.
#include "orvane/load.h"
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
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
    "Usage: orvane [--strict] [--lines] [--comments] [--document] [--arrays-as-objects] [--codepage=1252|65001] [--threads=N] FILE...\n"
    "  or:  orvane --indent=N [OPTION]... FILE...\n"
    "  or:  orvane --help | --version\n";

constexpr char kHelp[] =
    "Usage: orvane [--strict] [--lines] [--comments] [--document] [--arrays-as-objects] [--codepage=1252|65001] [--threads=N] FILE...\n"
    "  or:  orvane --indent=N [OPTION]... FILE...\n"
    "  or:  orvane --help | --version\n"
    "\n"
    "Loads each FILE as the Kavelo viewer does and writes its JSON text back, compact, to standard\n"
    "output as UTF-8, followed by a line feed. Files are handled in order. Nothing is changed on\n"
    "the way: numbers are written with the fewest digits that read back as the same double\n"
    "(0.30000000000000004, 1.5E-7), and a file that holds an array is written as that array.\n"
    "\n"
    "Loading: a name ending in \".jsonz\" is inflated as a zlib stream first. The text is read as\n"
    "UTF-16LE after an FF FE byte-order mark, as UTF-8 after EF BB BF, and in the code page\n"
    "otherwise. A text that starts with \"[\" becomes the value of the empty key. The parser is\n"
    "lenient. Names ending in \".jsonl\", \".ndjson\" or \".ldjson\" (also before \".jsonz\") are JSON\n"
    "Lines: one record per line, loaded as the array of the records; names ending in \".jsonc\" may\n"
    "hold comments. A FILE of \"-\" reads standard input as a plain file. Characters that UTF-8\n"
    "cannot carry (a lone surrogate) are written as U+FFFD. Messages go to standard error, in\n"
    "UTF-8; a parse error as \"orvane: FILE:LINE:COLUMN: message\".\n"
    "\n"
    "Options (anywhere on the line; a unique abbreviation will do):\n"
    "  --strict              accept exactly JSON (RFC 8259): UTF-8, one value of any kind, nothing\n"
    "                        lenient, nothing after it; the first deviation is reported as\n"
    "                        \"orvane: FILE:LINE:COLUMN: what\", nothing is written for that file\n"
    "                        and the status is 1\n"
    "  --lines               read every FILE (standard input too) as JSON Lines; a line that does\n"
    "                        not parse ends the file, with its line number, after the records\n"
    "                        before it\n"
    "  --comments            skip // and /* */ comments outside strings in every FILE\n"
    "  --document            write the document as the library's ToString writes it: an array\n"
    "                        file under the empty key ({\"\":[...]}), numbers to 15 digits\n"
    "  --arrays-as-objects   hold JSON arrays as array objects (IJSONArray) instead of variant\n"
    "                        arrays; the text written is the same\n"
    "  --codepage=CP         the code page of unmarked files: 1252 (Windows Western European)\n"
    "                        or 65001 (UTF-8); by default 1252 when the locale's character set\n"
    "                        is a single-byte one (ISO-8859-1, for instance), else 65001\n"
    "  --indent=N            write each document pretty-printed instead: one member or element\n"
    "                        per line, N blanks (0 to 32) per level, \"key\": value\n"
    "  --threads=N           parse a text of 8 MiB or more that starts with \"[\" on N threads, the\n"
    "                        calling one included (1: on it alone; 0, the default: one per\n"
    "                        core, at most 16); the document is the same either way\n"
    "  -h, --help            this text\n"
    "  --version             the program's name and version\n"
    "  --                    the arguments after it are all files\n"
    "\n"
    "Exit status: 0 when every file was loaded and written; 1 when a file had a parse error (the\n"
    "error goes to standard error, and what was parsed before it is still written: the items of\n"
    "the root object stored before the error, the records of JSON Lines before the broken line;\n"
    "an array still open at the error is lost, so for a file that holds an array that array is\n"
    "empty or missing), when a \".jsonz\" file's compressed data is cut short or followed by other\n"
    "bytes (what was inflated is written), or when --strict refused a file; 2 when a file\n"
    "could not be loaded at all (cannot be opened, bad \".jsonz\" data, a number that cannot be\n"
    "converted: nothing is written for it), when memory ran out (the program stops there), when\n"
    "standard output cannot be written, or when the command line is wrong. With several files the\n"
    "status is the highest reached. A reader that goes away (orvane FILE | head -1) ends the\n"
    "program through SIGPIPE, as it ends other filters; with SIGPIPE ignored, the failed write is\n"
    "reported and the status is 2.\n";

constexpr kavelo::ProgramText kText = {kProgram, kUsage, kHelp};

// What the command line asks of loading and writing, the same for every file. The code page of
// --codepage is the process's (messages and keys are narrowed in it); loading takes it from there.
orvane::ParseOptions g_parse;  // the process's defaults and the loading options of the command line
orvane::WriteOptions g_write; // compact unless --indent
bool g_document = false;      // --document: the library's own text of the document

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

// Whether the document holds exactly one current item, under the empty key.
bool onlyTheEmptyKey(orvane::IOrvane& doc)
{
    orvane::platform::ComPtr<orvane::IJSONEnumerable> items = orvane::platform::query<orvane::IJSONEnumerable>(&doc);
    if (!items)
        return false;
    orvane::platform::ComPtr<orvane::IJSONEnumerator> e = items->NewEnumerator();
    return e->MoveNext() && e->Key().view().empty() && !e->MoveNext();
}

// The text the file held, as it held it: a root that is no object as that value (unless lenient
// text put other items beside it), every number as the double it read as.
void writeAsLoaded(const orvane::LoadResult& loaded, orvane::IJSONSink& out)
{
    orvane::WriteOptions options = g_write;
    options.numbers = orvane::NumberFormat::Shortest;
    if (loaded.rootIsValue && onlyTheEmptyKey(*loaded.document))
        orvane::WriteValueUtf8(loaded.document->GetItem(u""), out, options);
    else
        orvane::WriteUtf8(*loaded.document, out, options);
}

// Loads and writes one file; returns its exit status. The document stays in `kept`, so that the
// last one need not be released before the process ends.
int processFile(const std::string& fileName, orvane::platform::ComPtr<orvane::IOrvane>& kept)
{
    kept = nullptr; // the one before goes first, so that two never take memory at once
    std::string parseError; // until it is shown
    bool parsedToTheEnd = true;
    try {
        orvane::platform::orOutOfMemory([&] {
            orvane::ParseOptions options = g_parse;
            options.codePage = orvane::platform::codePage();
            orvane::LoadResult loaded = fileName == "-" ? orvane::LoadBytes(orvane::ReadStandardInput(), options)
                                                        : orvane::LoadFile(fileName, options);
            kept = loaded.document;
            // Damaged compressed data as the window says it, then the parse error of its text.
            if (loaded.damage) {
                parseError = "Error loading \"" + fileName + "\":\n" + *loaded.damage + "\n";
                parsedToTheEnd = false;
            }
            if (loaded.error) {
                parseError += kavelo::ParseErrorText(kProgram, fileName, *loaded.error, loaded.errorPlace);
                parsedToTheEnd = false;
            }
            if (!parseError.empty())
                parseError.pop_back(); // the line feed comes when it is written
            // The error first, then what was parsed before it.
            if (!parseError.empty()) {
                writeAll(stderr, parseError + "\n");
                parseError.clear();
            }
            // A text that is not exactly JSON gives nothing to write.
            if (loaded.error && loaded.error->reason() == orvane::DecodeReason::NotStrict)
                return;
            StdoutSink out;
            if (g_document)
                orvane::WriteUtf8(*kept, out, g_write);
            else
                writeAsLoaded(loaded, out);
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
             g_parse.arraysAsObjects = true;
             return std::string();
         }},
        {"strict", false, [](const std::string&) {
             g_parse.strict = true;
             return std::string();
         }},
        {"lines", false, [](const std::string&) {
             g_parse.lines = true;
             return std::string();
         }},
        {"comments", false, [](const std::string&) {
             g_parse.comments = true;
             return std::string();
         }},
        {"document", false, [](const std::string&) {
             g_document = true;
             return std::string();
         }},
        kavelo::CodePageOption(),
        kavelo::ThreadsOption(g_parse.threads),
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
    // A large document is written on as many threads as it is parsed on.
    g_write.threads = g_parse.threads;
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
