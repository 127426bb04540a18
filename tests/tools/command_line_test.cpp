// The command line every program shares: the parser's table of cases, then every program run
// with --help, --version and a bad command line.
#include "orvane/version.h"
#include "reliability/child_process.h"
#include "tools/common/command_line.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kavelo {
namespace {

using Action = ParsedCommandLine::Action;

// Parses args (the program name first) with a flag --all, --find=TEXT and --times=N (0 to 9).
struct Outcome {
    ParsedCommandLine parsed;
    std::string taken; // the options taken, in order
};

Outcome parse(std::vector<std::string> args)
{
    Outcome o;
    // The pointers lead into the strings of args, which is taken by value to be writable. args
    // must not grow or change until the parser has returned.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // As in main, a null pointer ends argv and is not part of the count passed on.
    argv.push_back(nullptr);
    const std::vector<CommandLineOption> options = {
        {"all", false, [&](const std::string&) {
             // A handler answers the empty text to accept the option; any other text becomes the
             // complaint of a bad command line. It runs during ParseCommandLine, so `taken` also
             // shows what was handled before a later failure.
             o.taken += "[all]";
             return std::string();
         }},
        {"find", true, [&](const std::string& v) {
             o.taken += "[find=" + v + "]";
             return std::string();
         }},
        {"times", true, [&](const std::string& v) {
             long n = 0;
             // A refused count leaves `taken` alone: --times=10 is above 9, so the complaint is
             // "bad count: 10" and nothing is recorded.
             if (!ParseCount(v, 0, 9, n))
                 return "bad count: " + v;
             o.taken += "[times=" + std::to_string(n) + "]";
             return std::string();
         }},
        {"tail", false, [&](const std::string&) {
             // Shares its first letter with --times, which makes --t ambiguous in the table below,
             // while --fi can only mean --find.
             o.taken += "[tail]";
             return std::string();
         }},
    };
    o.parsed = ParseCommandLine(int(args.size()), argv.data(), options);
    return o;
}

TEST(CommandLine, Cases)
{
    struct Row {
        std::vector<std::string> args;
        Action action;
        std::string complaint;
        std::vector<std::string> operands;
        std::string taken;
    };
    // The first option that settles the outcome ends the parse. "a.json --version --bogus" asks
    // for the version and never complains, while "--all --bogus --help" takes --all, then fails on
    // --bogus before the help is seen. Short options are judged by their first letter, so -ax is
    // reported as -a.
    const Row rows[] = {
        {{"p"}, Action::Run, "", {}, ""},
        {{"p", "a.json", "b.json"}, Action::Run, "", {"a.json", "b.json"}, ""},
        {{"p", "--all", "a.json"}, Action::Run, "", {"a.json"}, "[all]"},
        // Options after operands, both forms of a value, abbreviations.
        {{"p", "a.json", "--all", "--find=x y", "b.json", "--find", "z"}, Action::Run, "", {"a.json", "b.json"},
         "[all][find=x y][find=z]"},
        {{"p", "--fi=q", "--al", "a"}, Action::Run, "", {"a"}, "[find=q][all]"},
        {{"p", "--find="}, Action::Run, "", {}, "[find=]"},
        // "-" is an operand; after "--" everything is.
        {{"p", "-", "--all"}, Action::Run, "", {"-"}, "[all]"},
        {{"p", "--", "--all", "-x", "-"}, Action::Run, "", {"--all", "-x", "-"}, ""},
        {{"p", "--help"}, Action::Help, "", {}, ""},
        {{"p", "a.json", "--version", "--bogus"}, Action::Version, "", {}, ""},
        {{"p", "--he"}, Action::Help, "", {}, ""},
        // -h is --help, the one short option.
        {{"p", "-h"}, Action::Help, "", {}, ""},
        {{"p", "a.json", "-h", "--bogus"}, Action::Help, "", {}, ""},
        {{"p", "--", "-h"}, Action::Run, "", {"-h"}, ""},
        {{"p", "--all", "--bogus", "--help"}, Action::BadCommandLine, "unknown option: --bogus", {}, "[all]"},
        {{"p", "--bogus=1"}, Action::BadCommandLine, "unknown option: --bogus", {}, ""},
        {{"p", "-x"}, Action::BadCommandLine, "unknown option: -x", {}, ""},
        {{"p", "-ax"}, Action::BadCommandLine, "unknown option: -a", {}, ""},
        {{"p", "--t"}, Action::BadCommandLine, "ambiguous option: --t", {}, ""},
        {{"p", "--all=1"}, Action::BadCommandLine, "option --all takes no value", {}, ""},
        {{"p", "--version=2"}, Action::BadCommandLine, "option --version takes no value", {}, ""},
        {{"p", "a", "--find"}, Action::BadCommandLine, "option --find needs a value", {}, ""},
        {{"p", "--times=x"}, Action::BadCommandLine, "bad count: x", {}, ""},
        {{"p", "--times=10"}, Action::BadCommandLine, "bad count: 10", {}, ""},
        {{"p", "--times", "7"}, Action::Run, "", {}, "[times=7]"},
    };
    for (const Row& row : rows) {
        std::string line;
        for (const std::string& a : row.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const Outcome o = parse(row.args);
        EXPECT_EQ(o.parsed.action, row.action);
        EXPECT_EQ(o.parsed.complaint, row.complaint);
        // Operands count only when the program is to run. The row "a --find" lists none although
        // "a" came before the error, so comparing them there would claim something the table does
        // not mean.
        if (row.action == Action::Run) {
            EXPECT_EQ(o.parsed.operands, row.operands);
        }
        EXPECT_EQ(o.taken, row.taken);
    }
}

TEST(CommandLine, Counts)
{
    struct Row {
        const char* text;
        bool ok;
        long value;
    };
    // Both bounds belong to the range: 32 passes and 33 does not. Nothing but digits is accepted,
    // so signs, blanks and exponents fail, and a number too long for a long is refused rather than
    // wrapped.
    const Row rows[] = {
        {"0", true, 0}, {"32", true, 32}, {"007", true, 7}, {"33", false, 0}, {"", false, 0},
        {"-1", false, 0}, {"+1", false, 0}, {" 1", false, 0}, {"1 ", false, 0}, {"1e2", false, 0},
        {"99999999999999999999999", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // No row expects -5, so finding it afterwards proves that a refused text leaves the
        // caller's variable untouched.
        long value = -5;
        EXPECT_EQ(ParseCount(row.text, 0, 32, value), row.ok);
        EXPECT_EQ(value, row.ok ? row.value : -5);
    }
}

TEST(CommandLine, VersionText)
{
    EXPECT_EQ(VersionText("orvane"), "orvane " ORVANE_VERSION_STRING "\n");
}

// ---- every program ---------------------------------------------------------------------------

struct ProgramRun {
    // Exit statuses run from 0 to 255, so -1 cannot be mistaken for one; it stays when the shell
    // did not exit normally.
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives the empty text. runShell relies on this when standard output
// went elsewhere and no .out file was made.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command line with standard output (unless sent to stdoutTo) and standard error
// caught, without a display.
ProgramRun runShell(const std::string& command, const std::string& stdoutTo = "")
{
    // The process id keeps test programs running side by side apart. Within one process the names
    // are reused, which works because each run reads and removes its files before the next starts.
    const std::string base = ::testing::TempDir() + "command_line_" + std::to_string(::getpid());
    const std::string out = stdoutTo.empty() ? "'" + base + ".out'" : stdoutTo;
    // The command goes to the shell as it is, so callers must quote paths and values themselves.
    // The redirections follow it and apply to the program that env starts.
    const std::string full = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + command + " >" + out + " 2>'" +
                             base + ".err'";
    const int raw = std::system(full.c_str());
    ProgramRun r;
    // system answers a wait status, not an exit code; the macros take the code out of it.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(base + ".out");
    r.err = slurp(base + ".err");
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return r;
}

// `name` is what the program calls itself in its messages, `path` is what gets run; the tests
// compare output against the name.
struct Program {
    const char* name;
    std::string path;
    bool options; // takes options beside --help and --version
};

// The list depends on the build: the second program is there only if the build defines its path,
// and the tests below loop over whatever is listed.
std::vector<Program> programs()
{
    std::vector<Program> list = {{"orvane", KAVELO_BINARY_DIR "/tools/orvane", true}};
#ifdef KAVELO_TREE_PROGRAM
    list.push_back({"kavelo-tree", KAVELO_TREE_PROGRAM, true});
#endif
    return list;
}

TEST(EveryProgram, AnswersHelpAndVersion)
{
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        const ProgramRun version = runShell("'" + p.path + "' --version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(p.name) + " " ORVANE_VERSION_STRING "\n");
        EXPECT_EQ(version.err, "");
        const ProgramRun help = runShell("'" + p.path + "' --help");
        EXPECT_EQ(help.status, 0);
        // rfind with position 0 looks at the start alone, so this demands that the text begins
        // with the usage line; the rest of the help may change freely.
        EXPECT_EQ(help.out.rfind("Usage: " + std::string(p.name) + " ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos);
        EXPECT_EQ(help.err, "");
        if (p.options) {
            const ProgramRun shortHelp = runShell("'" + p.path + "' -h");
            EXPECT_EQ(shortHelp.status, 0);
            EXPECT_EQ(shortHelp.out, help.out);
            EXPECT_EQ(shortHelp.err, "");
        }
        // A help text that cannot be written is no success.
        const ProgramRun full = runShell("'" + p.path + "' --help", "/dev/full");
        // Every write to /dev/full fails with ENOSPC. The program therefore has to check that its
        // output really went out, as a buffered text may fail only when flushed.
        EXPECT_EQ(full.status, 2);
        EXPECT_EQ(full.err, std::string(p.name) + ": cannot write standard output: No space left on device\n");
    }
}

TEST(EveryProgram, RefusesABadCommandLineAlike)
{
    for (const Program& p : programs()) {
        if (!p.options)
            continue;
        SCOPED_TRACE(p.name);
        // This test makes no x.json. The expected error still opens with the option, so the
        // command line must be judged before a missing file is reported.
        const ProgramRun r = runShell("'" + p.path + "' --bogus x.json");
        EXPECT_EQ(r.status, kBadCommandLine);
        EXPECT_EQ(r.out, "");
        const std::string name = p.name;
        // The order is fixed: complaint, then usage. The closing hint is searched for anywhere,
        // since the lines between differ by program.
        EXPECT_EQ(r.err.rfind(name + ": unknown option: --bogus\nUsage: " + name + " ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\nTry \"" + name + " --help\" for more.\n"), std::string::npos) << r.err;
        const ProgramRun cp = runShell("'" + p.path + "' --codepage=850 x.json");
        EXPECT_EQ(cp.status, kBadCommandLine);
        EXPECT_EQ(cp.err.rfind(name + ": unknown code page: 850 (1252 or 65001)\n", 0), 0u) << cp.err;
    }
}

// --threads=N: the same output on one thread as on several, for an array text large enough to be
// parsed in runs; a count out of range is refused.
TEST(EveryProgram, TakeAThreadCount)
{
    const std::string file = ::testing::TempDir() + "threads_" + std::to_string(::getpid()) + ".json";
    {
        std::ofstream out(file, std::ios::binary);
        out << "[";
        // Record 5 reads {"id":5,"name":"n5, [x]","v":[1.5,"a"]}. The comma and brackets inside
        // the name would mislead a split that ignored strings. A record takes 38 bytes with its
        // comma plus its number's digits twice, which makes 8,777,781 bytes in all, just above the
        // 8,388,608 checked below. Fewer or shorter records would fall under it.
        for (int i = 0; i < 180000; ++i)
            out << (i ? "," : "") << "{\"id\":" << i << ",\"name\":\"n" << i << ", [x]\",\"v\":[1.5,\"a\"]}";
        out << "]";
    }
    ASSERT_GT(std::filesystem::file_size(file), size_t(8) << 20) << "large enough for runs";
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        // The run on one thread is the reference; it must itself succeed and print something, or
        // equal outputs would mean little.
        const ProgramRun one = runShell("'" + p.path + "' --threads=1 '" + file + "'");
        EXPECT_EQ(one.status, 0);
        EXPECT_EQ(one.err, "");
        EXPECT_GT(one.out.size(), size_t(100));
        // Covers both ends of the accepted range, 0 and 256, and the value given as a separate
        // word.
        for (const char* threads : {"--threads=0", "--threads=3", "--threads 8", "--threads=256"}) {
            const ProgramRun several = runShell("'" + p.path + "' " + threads + " '" + file + "'");
            EXPECT_EQ(several.status, 0) << threads;
            EXPECT_EQ(several.err, "") << threads;
            // Compared as a plain condition, so that a failure names the thread option instead of
            // printing two long outputs.
            EXPECT_TRUE(several.out == one.out) << threads;
        }
        const std::string name = p.name;
        // The values just outside the range, then texts that are not whole numbers. The empty one
        // arrives as "--threads=", a value that is present but empty.
        for (const char* bad : {"257", "-1", "x", "", "2.5"}) {
            const ProgramRun r = runShell("'" + p.path + "' --threads='" + bad + "' '" + file + "'");
            EXPECT_EQ(r.status, kBadCommandLine) << bad;
            EXPECT_EQ(r.out, "") << bad;
            EXPECT_EQ(r.err.rfind(name + ": bad thread count: " + bad + " (0 to 256)\nUsage: " + name + " ", 0), 0u)
                << r.err;
        }
    }
    std::remove(file.c_str());
}

// Where standard output goes in a run of a tool.
enum class Sink { DevFull, Closed, BrokenPipe };

// Runs a program with standard output sent to the sink (SIGPIPE ignored, as a shell's trap
// leaves it, unless defaultSigpipe); its standard error is the report.
reliability::ChildResult runInto(Sink sink, const std::string& program, const std::vector<std::string>& args,
                                 bool defaultSigpipe = false)
{
    using namespace std::chrono_literals;
    return reliability::runInChild(
        [&](const reliability::Reporter& report) {
            // Decides how a broken pipe shows itself. Ignored, the signal lets the write fail with
            // EPIPE, which the program can report; with the default action it kills the program.
            // Both settings carry over when a process runs another program.
            std::signal(SIGPIPE, defaultSigpipe ? SIG_DFL : SIG_IGN);
            if (sink == Sink::DevFull) {
                ::dup2(::open("/dev/full", O_WRONLY), 1);
            } else if (sink == Sink::Closed) {
                ::close(1);
            } else {
                // fds[0] is the reading end and fds[1] the writing end. With the reader closed
                // before the program starts, its first write to the pipe already fails, without a
                // race against a reader that leaves later.
                int fds[2];
                if (::pipe(fds) != 0)
                    return 125;
                ::close(fds[0]); // nobody will read
                ::dup2(fds[1], 1);
                ::close(fds[1]);
            }
            ::dup2(report.fd(), 2);
            // By now descriptor 2 leads to the report, so whatever the program writes to standard
            // error comes back in ChildResult::report.
            return reliability::execProgram(program, args);
        },
        60s);
}

// No tool loses its output silently: a message naming the reason and status 2, whether the
// output fails at the end (a small one) or on the way (a large one).
TEST(EveryProgram, ReportsOutputThatCannotBeWritten)
{
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("lost_output_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string small = (dir / "small.json").string();
    const std::string large = (dir / "large.json").string();
    {
        // The unnamed stream closes at the end of the statement and `out` at the end of the block,
        // so both files are complete before a program reads them. The large one holds 50,000 keys,
        // about 1.28 million bytes.
        std::ofstream(small) << "{\"a\":[1,2]}";
        std::ofstream out(large);
        out << "{";
        for (int i = 0; i < 50000; ++i)
            out << (i ? "," : "") << "\"key" << i << "\":[" << i << ",\"text\"]";
        out << "}";
    }
    // The reasons are the system's texts for ENOSPC, EBADF and EPIPE, one for each way the output
    // is lost.
    const struct {
        Sink sink;
        const char* reason;
    } sinks[] = {
        {Sink::DevFull, "No space left on device"},
        {Sink::Closed, "Bad file descriptor"},
        {Sink::BrokenPipe, "Broken pipe"},
    };
    for (const Program& p : programs()) {
        if (!p.options)
            continue;
        for (const auto& sink : sinks) {
            for (const std::string& file : {small, large}) {
                SCOPED_TRACE(std::string(p.name) + " " + sink.reason + " " + file);
                std::vector<std::string> args = {file};
                if (std::string(p.name) == "kavelo-tree")
                    args.insert(args.begin(), "--all");
                const reliability::ChildResult r = runInto(sink.sink, p.path, args);
                // Even the broken pipe must end in a normal exit here, because runInto ignores
                // SIGPIPE unless told otherwise.
                EXPECT_TRUE(r.exited);
                EXPECT_EQ(r.exitCode, 2);
                // The whole of standard error is compared, so a message given twice, or one more
                // line after it, fails as well.
                EXPECT_EQ(r.report, std::string(p.name) + ": cannot write standard output: " + sink.reason + "\n");
            }
        }
    }
    std::filesystem::remove_all(dir);
}

// A reader that goes away (orvane x.json | head -1) ends a tool as it ends every Unix filter:
// SIGPIPE kills it, with nothing on standard error.
TEST(EveryProgram, ABrokenPipeEndsThroughSigpipe)
{
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("broken_pipe_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "a.json").string();
    std::ofstream(file) << "{\"a\":[1,2]}";
    for (const Program& p : programs()) {
        if (!p.options)
            continue;
        SCOPED_TRACE(p.name);
        // The last argument restores the default action of SIGPIPE, the one difference from the
        // broken pipe case of the test above.
        const reliability::ChildResult r = runInto(Sink::BrokenPipe, p.path, {file}, true);
        // Death by signal is the expected end: a program that ignored SIGPIPE itself, or turned it
        // into an exit code, would fail here.
        EXPECT_FALSE(r.exited);
        EXPECT_EQ(r.signal, SIGPIPE);
        EXPECT_EQ(r.report, "");
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kavelo
