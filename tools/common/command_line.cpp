/*
 * Turns argv into an action, operands and a possible complaint, by building a getopt_long table
 * from the caller's options and passing each value to that option's callback. The code getopt_long
 * returns carries the option's index in the caller's vector, which leads a match back to its
 * callback. Callbacks change their settings during the parse, so options ahead of a bad one have
 * already taken effect when it ends. AnswerCommandLine turns a result other than Run into output
 * and an exit status.
 */
#include "tools/common/command_line.h"

#include "orvane/version.h"
#include "tools/common/console_output.h"
#include "tools/common/console_text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <getopt.h>

namespace kavelo {

namespace {

// Values of the long options, clear of every character a short option could be.
enum : int { kHelp = 256, kVersion = 257, kFirstOption = 258 };

// An option element without its "=VALUE".
std::string optionName(const char* arg)
{
    std::string name = arg ? arg : "";
    if (const size_t eq = name.find('='); eq != std::string::npos)
        name.resize(eq);
    return name;
}

// Why getopt_long refused a long option: an abbreviation of several names, or no name at all.
std::string unknownLong(const std::string& given, const std::vector<::option>& table)
{
    const std::string typed = given.substr(2);
    // Counts the names that begin with what was typed. With "codepage" and "comments" in the
    // table, "--co" matches both and is ambiguous, while "--x" matches neither and is unknown.
    int matches = 0;
    for (const ::option& o : table)
        if (o.name && std::strncmp(o.name, typed.c_str(), typed.size()) == 0)
            ++matches;
    return (matches > 1 ? "ambiguous option: " : "unknown option: ") + given;
}

} // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv, const std::vector<CommandLineOption>& options)
{
    std::vector<::option> table;
    table.reserve(options.size() + 3);
    // The third option gets 258 + 2 = 260, and subtracting kFirstOption later gives index 2 again.
    for (size_t i = 0; i < options.size(); ++i)
        table.push_back({options[i].name, options[i].takesValue ? required_argument : no_argument, nullptr,
                         kFirstOption + int(i)});
    table.push_back({"help", no_argument, nullptr, kHelp});
    table.push_back({"version", no_argument, nullptr, kVersion});
    // getopt_long finds the end of the table by this all-zero element.
    table.push_back({nullptr, 0, nullptr, 0});

    ParsedCommandLine parsed;
    // Operands are gathered only after the loop, so a refused command line carries none.
    auto bad = [&](std::string complaint) {
        parsed.action = ParsedCommandLine::Action::BadCommandLine;
        parsed.complaint = std::move(complaint);
        return parsed;
    };
    // One short option, -h for --help. The leading ":" reports a missing value apart; getopt
    // prints nothing.
    static const char kShortOptions[] = ":h";
    opterr = 0;
    optind = 0; // a full restart, so that a program (or a test) may parse more than once
    for (;;) {
        const int c = ::getopt_long(argc, argv, kShortOptions, table.data(), nullptr);
        if (c == -1)
            break;
        // After a refused long option, optind is just past its element.
        const char* element = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        if (c == '?') {
            // A value given to an option that takes none ("--help=x") leaves that option's code in
            // optopt, 256 or more. An unknown short option leaves its character there, and an
            // unknown long one leaves 0.
            if (optopt >= kHelp)
                return bad("option " + optionName(element) + " takes no value");
            if (optopt != 0)
                return bad(std::string("unknown option: -") + char(optopt));
            return bad(unknownLong(optionName(element), table));
        }
        if (c == ':')
            return bad("option " + optionName(element) + " needs a value");
        if (c == kHelp || c == 'h') {
            parsed.action = ParsedCommandLine::Action::Help;
            return parsed;
        }
        if (c == kVersion) {
            parsed.action = ParsedCommandLine::Action::Version;
            return parsed;
        }
        // Help and version have returned by now, so c is at least kFirstOption and the index is
        // valid. optarg is null for an option without a value, and its callback then gets empty
        // text.
        const CommandLineOption& option = options[size_t(c - kFirstOption)];
        std::string complaint = option.take(optarg ? std::string(optarg) : std::string());
        if (!complaint.empty())
            return bad(std::move(complaint));
    }
    // GNU getopt_long moves operands behind the options as it reads, keeping their order, so they
    // start at optind.
    for (int i = optind; i < argc; ++i)
        parsed.operands.emplace_back(argv[i]);
    return parsed;
}

int AnswerCommandLine(const ParsedCommandLine& parsed, const ProgramText& program)
{
    switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
        WriteStandardOutput(program.name, program.help);
        FlushStandardOutput(program.name);
        return 0;
    case ParsedCommandLine::Action::Version:
        WriteStandardOutput(program.name, VersionText(program.name));
        FlushStandardOutput(program.name);
        return 0;
    case ParsedCommandLine::Action::BadCommandLine:
        // The usage text brings its own line feed, so "Try" starts a new line.
        std::fprintf(stderr, "%s: %s\n%sTry \"%s --help\" for more.\n", program.name, parsed.complaint.c_str(),
                     program.usage, program.name);
        return kBadCommandLine;
    case ParsedCommandLine::Action::Run:
        break;
    }
    // Run prints nothing and gives 0, so callers test for Run before calling.
    return 0;
}

std::string VersionText(std::string_view programName)
{
    return std::string(programName) + " " ORVANE_VERSION_STRING "\n";
}

CommandLineOption CodePageOption()
{
    return {"codepage", true, [](const std::string& value) -> std::string {
                if (SetCodePageByName(value))
                    return {};
                return "unknown code page: " + value + " (1252 or 65001)";
            }};
}

CommandLineOption ThreadsOption(unsigned& threads)
{
    // The callback keeps a reference, so the variable must outlive the option. A refused value
    // leaves it unchanged.
    return {"threads", true, [&threads](const std::string& value) -> std::string {
                long n = 0;
                if (!ParseCount(value, 0, 256, n))
                    return "bad thread count: " + value + " (0 to 256)";
                threads = unsigned(n);
                return {};
            }};
}

bool ParseCount(const std::string& text, long lowest, long highest, long& value)
{
    // strtol would skip leading blanks and accept a sign, so " 5", "+5" and "-5" are refused here.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || n < lowest || n > highest)
        return false;
    value = n;
    return true;
}

} // namespace kavelo
