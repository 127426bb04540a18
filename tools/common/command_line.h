// The command-line rules every program shares: GNU-style long options read with getopt_long
// ("--name=VALUE" or "--name VALUE", unique abbreviations, options and operands in any order,
// "--" ending the options, "-" an operand), --help (also -h) and --version, and one exit status
// for a bad command line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavelo {

// The exit status of a bad command line, in every program.
inline constexpr int kBadCommandLine = 2;

// What a program says about itself.
struct ProgramText {
    const char* name;  // as in messages: "orvane"
    const char* usage; // the usage line(s), ending in a line feed
    const char* help;  // the whole --help text, starting with the usage
};

// One option beside --help and --version.
struct CommandLineOption {
    const char* name; // without the leading "--"
    bool takesValue;
    // Takes the option, with its value when it has one. Returns what is wrong with the value, or
    // the empty text when it is taken.
    std::function<std::string(const std::string& value)> take;
};

struct ParsedCommandLine {
    enum class Action { Run, Help, Version, BadCommandLine };
    Action action = Action::Run;
    std::vector<std::string> operands; // in command-line order
    std::string complaint;             // for BadCommandLine: what is wrong, without the program's name
};

// Reads argv[1..argc-1] (getopt_long may reorder argv). Options are taken in order; the first
// bad one, --help or --version ends the reading.
ParsedCommandLine ParseCommandLine(int argc, char** argv, const std::vector<CommandLineOption>& options);

// Does what a parsed command line other than Run asks: the help or version text on standard
// output (status 0), or the complaint, the usage and a pointer to --help on standard error
// (status kBadCommandLine). A text that cannot be written is reported and gives status 2.
int AnswerCommandLine(const ParsedCommandLine& parsed, const ProgramText& program);

// The first line of --version: the program's name and the version number.
std::string VersionText(std::string_view programName);

// The --codepage option: "1252" or "65001".
CommandLineOption CodePageOption();

// The --threads option: how many threads parse a large array text, the calling one included,
// 0 to 256 (0: one per core).
CommandLineOption ThreadsOption(unsigned& threads);

// A whole number from lowest to highest, the complete text; false for anything else.
bool ParseCount(const std::string& text, long lowest, long highest, long& value);

} // namespace kavelo
