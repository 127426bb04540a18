// orvane: loads JSON files the way the viewer does and writes each document back as compact
// JSON text, one line per file, on standard output.
#include "orvane/load.h"
#include "orvane/orvane.h"
#include "orvane/platform/errors.h"
#include "tools/common/console_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kUsage[] = "Usage: orvane [--arrays-as-objects] [--codepage=1252|65001] FILE...\n";

constexpr char kHelp[] =
    "Usage: orvane [--arrays-as-objects] [--codepage=1252|65001] FILE...\n"
    "\n"
    "Loads each FILE as the Kavelo viewer does and writes the document's compact JSON text to\n"
    "standard output as UTF-8, followed by a line feed. Files are handled in order.\n"
    "\n"
    "Loading: a name ending in \".jsonz\" is inflated as a zlib stream first. The text is read as\n"
    "UTF-16LE after an FF FE byte-order mark, as UTF-8 after EF BB BF, and in the code page\n"
    "otherwise. A text that starts with \"[\" becomes the value of the empty key. The parser is\n"
    "lenient. A FILE of \"-\" reads standard input as a plain file. Characters that UTF-8 cannot\n"
    "carry (a lone surrogate) are written as U+FFFD.\n"
    "\n"
    "Options:\n"
    "  --arrays-as-objects   hold JSON arrays as array objects (IJSONArray) instead of variant\n"
    "                        arrays; the text written is the same\n"
    "  --codepage=CP         the code page of unmarked files and of messages: 1252 (Windows\n"
    "                        Western European) or 65001 (UTF-8); by default 65001 when the\n"
    "                        locale's character set is UTF-8, else 1252\n"
    "  --help                this text\n"
    "  --                    the arguments after it are all files\n"
    "\n"
    "Exit status: 0 when every file was loaded and written; 1 when a file had a parse error (the\n"
    "error goes to standard error, and what was parsed before it is still written); 2 when a file\n"
    "could not be loaded at all (cannot be opened, bad \".jsonz\" data, a number that cannot be\n"
    "converted, out of memory: nothing is written for it) or the arguments are wrong. With several\n"
    "files the status is the highest reached.\n";

void writeAll(std::FILE* to, std::string_view bytes)
{
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), to);
}

// Loads and writes one file; returns its exit status.
int processFile(const std::string& fileName)
{
    std::string output;
    std::string parseError;
    try {
        orvane::LoadResult loaded = fileName == "-" ? orvane::LoadBytes(orvane::ReadStandardInput())
                                                    : orvane::LoadFile(fileName);
        if (loaded.error)
            parseError = kavelo::WithLineFeeds("Error loading \"" + fileName + "\":\r\n" + loaded.error->message());
        kavelo::AppendUtf8(output, loaded.document->ToString());
        output += '\n';
    } catch (const platform::Exception& e) {
        if (!parseError.empty())
            writeAll(stderr, parseError + "\n");
        writeAll(stderr, "Error loading \"" + fileName + "\":\n" + e.message() + "\n");
        return 2;
    } catch (const std::bad_alloc&) {
        writeAll(stderr, "Error loading \"" + fileName + "\":\n" + platform::EOutOfMemory().message() + "\n");
        return 2;
    }
    int status = 0;
    if (!parseError.empty()) {
        writeAll(stderr, parseError + "\n");
        status = 1;
    }
    writeAll(stdout, output);
    std::fflush(stdout);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (options && arg == "--arrays-as-objects") {
            orvane::SetDefaultArraysAsObjects(true);
        } else if (options && arg.rfind("--codepage=", 0) == 0) {
            const std::string cp = arg.substr(11);
            if (!kavelo::SetCodePageByName(cp)) {
                std::fprintf(stderr, "orvane: unknown code page \"%s\" (1252 or 65001)\n%s", cp.c_str(), kUsage);
                return 2;
            }
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "orvane: unknown option \"%s\"\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fputs(kUsage, stderr);
        std::fputs("Try \"orvane --help\" for more.\n", stderr);
        return 2;
    }
    int status = 0;
    for (const std::string& file : files) {
        const int fileStatus = processFile(file);
        if (fileStatus > status)
            status = fileStatus;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "orvane: cannot write standard output: %s\n", std::strerror(errno));
        return 2;
    }
    return status;
}
