// End-to-end runs of kavelo-tree: the tree as the start-up builds it, --all, searches both ways,
// code pages, and the exit status with messages and error reports on stderr.
#include "viewer/viewer_fakes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#ifndef KAVELO_TREE_PROGRAM
#define KAVELO_TREE_PROGRAM KAVELO_BINARY_DIR "/tools/kavelo-tree"
#endif

namespace kavelo {
namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class KaveloTreeTest : public ::testing::Test {
protected:
    ToolRun run(const std::vector<std::string>& args, const std::string& input = "")
    {
        std::string cmd = quoted(KAVELO_TREE_PROGRAM);
        for (const auto& a : args)
            cmd += " " + quoted(a);
        const std::string in = dir.write("stdin", input);
        cmd += " <" + quoted(in);
        const std::string out = dir.file("stdout"), err = dir.file("stderr");
        cmd += " >" + quoted(out) + " 2>" + quoted(err);
        ToolRun r;
        const int rc = std::system(cmd.c_str());
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    // The same with standard output a terminal (a pseudo-terminal in raw mode, so that line feeds
    // arrive as they are written); standard error is not caught.
    ToolRun runOnTerminal(const std::vector<std::string>& args)
    {
        int master = -1, slave = -1;
        ToolRun r;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return r;
        termios raw;
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        std::vector<std::string> argv = {KAVELO_TREE_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(master);
            ::dup2(slave, 1);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 2);
            std::vector<char*> cargs;
            for (std::string& a : argv)
                cargs.push_back(a.data());
            cargs.push_back(nullptr);
            ::execv(cargs[0], cargs.data());
            ::_exit(127);
        }
        ::close(slave);
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break; // EIO once the program has closed its end
            r.out.append(buf, size_t(n));
        }
        ::close(master);
        int rc = 0;
        ::waitpid(pid, &rc, 0);
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        return r;
    }
    testing::TempFolder dir;
};

TEST_F(KaveloTreeTest, PrintsTheTreeOfTheStartUp)
{
    const std::string a = dir.write("a.json", "{\"o\":{\"p\":[1,{\"q\":\"x\\ny\"}],\"e\":[]}}");
    ToolRun r = run({a});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "- o { p:[#2], e:[#0]}\n"
                     "  + p [var#2]\n"
                     "    e []\n");
    r = run({"--all", a});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "- o { p:[#2], e:[#0]}\n"
                     "  - p [var#2]\n"
                     "      #0 (i16) 1\n"
                     "    - #1 { q: \"x\ny\"}\n"
                     "      - q (str) x y\n"
                     "          @1 <0..1> x\n"
                     "          @2 <2..3> y\n"
                     "    e []\n");
}

TEST_F(KaveloTreeTest, NoFileAndSeveralFiles)
{
    ToolRun r = run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  No file specified.\n");
    const std::string a = dir.write("a.json", "{\"x\":1}");
    const std::string b = dir.write("b.json", "[true]");
    r = run({a, b});
    EXPECT_EQ(r.out, "+ " + a + "\n+ " + b + "\n");
    r = run({"--all", a, b});
    EXPECT_EQ(r.out, "- " + a + "\n    x (i16) 1\n- " + b + "\n    #0 (bool) true\n");
}

TEST_F(KaveloTreeTest, MessagesAndErrorsGoToStderrWithTheirStatus)
{
    const std::string bad = dir.write("bad.json", "{\"x\":1,]");
    ToolRun r = run({bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "  x (i16) 1\n");
    EXPECT_EQ(r.err.rfind("kavelo-tree: " + bad + ":1:9: JSON Value expected\n", 0), 0u) << r.err;
    // An array is stored when it closes: an error inside an array file leaves nothing to show,
    // an error after it the array.
    const std::string array = dir.write("array.json", "[1,{\"a\":$}]");
    r = run({array});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kavelo-tree: " + array + ":1:10: JSON Unrecognized value type\n"
                     "(#14)\"...\"\":[1,{\"a\":$ >>> } <<< ]}\"\n");
    const std::string after = dir.write("after.json", "[1,2] x");
    r = run({after});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "-  [i16#2]\n    #0 (i16) 1\n    #1 (i16) 2\n");
    const std::string missing = dir.file("missing.json");
    r = run({bad, missing, bad});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "+ " + bad + "\n  " + missing + "\n");
    EXPECT_NE(r.err.find("Cannot open file \"" + missing + "\". No such file or directory.\n"), std::string::npos)
        << r.err;
}

TEST_F(KaveloTreeTest, SearchesBothWays)
{
    const std::string a = dir.write("a.json", "{\"a\":\"one\",\"b\":{\"c\":\"two\"},\"e\":\"five\"}");
    ToolRun r = run({"--find=O", "--times=4", a});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a (str) one\n"
                     "a (str) one / @1 <0..3> one\n"
                     "b { c: \"two\"}\n"
                     "b { c: \"two\"} / c (str) two\n");
    r = run({"--find=o", "--back", "--times=2", a});
    EXPECT_EQ(r.out, "b { c: \"two\"} / c (str) two / @1 <0..3> two\n"
                     "b { c: \"two\"} / c (str) two\n");
    // Nothing found: the first node compared stays selected; an empty tree selects nothing.
    r = run({"--find=zzz", a});
    EXPECT_EQ(r.out, "a (str) one\n");
    const std::string empty = dir.write("empty.json", "{}");
    r = run({"--find=x", empty});
    EXPECT_EQ(r.out, "(none)\n");
}

TEST_F(KaveloTreeTest, PathsInJqSyntax)
{
    const std::string a = dir.write("a.json", "{\"o b\":{\"p\":[1,{\"q\":\"x\\ny\"}]},\"\":2}");
    ToolRun r = run({"--all", "--paths", a});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // A tab and the path after each caption; string parts have none.
    EXPECT_EQ(r.out, "- o b { p:[#2]}\t.\"o b\"\n"
                     "  - p [var#2]\t.\"o b\".p\n"
                     "      #0 (i16) 1\t.\"o b\".p[0]\n"
                     "    - #1 { q: \"x\ny\"}\t.\"o b\".p[1]\n"
                     "      - q (str) x y\t.\"o b\".p[1].q\n"
                     "          @1 <0..1> x\n"
                     "          @2 <2..3> y\n"
                     "   (i16) 2\t.[\"\"]\n");
    // With --find, the selected node's path; "(none)" without one.
    r = run({"--find=(i16)", "--times=3", "--paths", a});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ".\"o b\".p[0]\n.[\"\"]\n.\"o b\".p[0]\n");
    r = run({"--find=@2", "--paths", a});
    EXPECT_EQ(r.out, "(none)\n");
    const std::string list = dir.write("list.json", "[[true]]");
    r = run({"--all", "--paths", list});
    EXPECT_EQ(r.out, "-  [var#1]\t.\n  - #0 [bool#1]\t.[0]\n      #0 (bool) true\t.[0][0]\n");
    r = run({"--paths"});
    EXPECT_EQ(r.out, "  No file specified.\n");
}

// Go to path: the node a path names, printed as --find prints it; a path that leads nowhere, or a
// text that is no path, says so on stderr with status 1.
TEST_F(KaveloTreeTest, GoToPath)
{
    const std::string a = dir.write("a.json", "{\"o b\":{\"p\":[1,{\"q\":\"caf\u00e9\"}]},\"\":2}");
    ToolRun r = run({"--goto=.\"o b\".p[1].q", a});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "o b { p:[#2]} / p [var#2] / #1 { q: \"caf\xC3\xA9\"} / q (str) caf\xC3\xA9\n");
    r = run({"--paths", "--goto=.[\"o b\"][\"p\"].[0]", a});
    EXPECT_EQ(r.out, ".\"o b\".p[0]\n");
    // With --find, the search starts from the node it selected.
    r = run({"--goto=.\"o b\".p[0]", "--find=(i16)", "--paths", a});
    EXPECT_EQ(r.out, ".[\"\"]\n");
    struct Row {
        const char* path;
        const char* err;
    };
    const Row rows[] = {
        {".\"o b\".p[2]", "Path not found: .\"o b\".p[2]\n.\"o b\".p has no element 2.\n"},
        {".x.y", "Path not found: .x.y\n. has no member \"x\".\n"},
        {"o b", "Not a path: o b\nA path starts with \".\" at character 1.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        r = run({std::string("--goto=") + row.path, a});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "(none)\n");
        EXPECT_EQ(r.err, row.err);
    }
    // Several files: the first file, then the others.
    const std::string b = dir.write("b.json", "[{\"k\":true}]");
    r = run({"--goto=.[0].k", a, b});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, b + " / #0 { k: true} / k (bool) true\n");
}

// On a terminal, control characters of captions (keys included) and paths show as "?"; to a
// file the bytes stay exact.
TEST_F(KaveloTreeTest, ControlCharactersAreShownVisiblyOnATerminal)
{
    const std::string a = dir.write("a.json", "{\"\x1b]0;pwned\x07\":{\"t\\u001b[2J\":\"v\"}}");
    ToolRun term = runOnTerminal({"--all", a});
    EXPECT_EQ(term.status, 0);
    EXPECT_EQ(term.out, "- ?]0;pwned? { t?[2J: \"v\"}\n"
                        "    t?[2J (str) v\n");
    ToolRun file = run({"--all", a});
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.out, "- \x1b]0;pwned\x07 { t\x1b[2J: \"v\"}\n"
                        "    t\x1b[2J (str) v\n");
    // Paths and the captions of a search, too.
    term = runOnTerminal({"--find=pwned", a});
    EXPECT_EQ(term.out, "?]0;pwned? { t?[2J: \"v\"}\n");
    term = runOnTerminal({"--all", "--paths", a});
    EXPECT_EQ(term.out.find('\x1b'), std::string::npos) << term.out;
}

// JSON Lines and comments, by the file's name or by option, as the window reads them.
TEST_F(KaveloTreeTest, JsonLinesAndComments)
{
    const std::string log = dir.write("log.jsonl", "{\"n\":1}\n\n{\"n\":2}\n");
    ToolRun r = run({"--all", log});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "-  [obj#2]\n"
                     "  - #0 { n (i16) 1}\n"
                     "      n (i16) 1\n"
                     "  - #1 { n (i16) 2}\n"
                     "      n (i16) 2\n");
    r = run({"--lines", "-"}, "{\"n\":1}\n{\"n\":2}\n");
    EXPECT_EQ(r.out, "-  [obj#2]\n"
                     "  + #0 { n (i16) 1}\n"
                     "  + #1 { n (i16) 2}\n");
    // A broken line: the records before it, and the line's number in the message.
    const std::string broken = dir.write("broken.ndjson", "{\"n\":1}\n{\"n\":\n");
    r = run({broken});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "-  [obj#1]\n"
                     "  + #0 { n (i16) 1}\n");
    EXPECT_EQ(r.err, "kavelo-tree: " + broken + ":2:6: Line 2: JSON Value expected\n(#6)\"{\"n\": >>> | <<< \"\n");
    const std::string settings = dir.write("s.jsonc", "// the port\n{\"port\": 8080 /* tcp */}\n");
    r = run({settings});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  port (i32) 8080\n");
    r = run({"--comments", "-"}, "// the port\n{\"port\": 8080 /* tcp */}\n");
    EXPECT_EQ(r.out, "  port (i32) 8080\n");
}

// Damaged compressed data: the window's box, then what was inflated; status 1.
TEST_F(KaveloTreeTest, DamagedCompressedData)
{
    const std::string text = "{\"a\":7}";
    uLongf size = compressBound(uLong(text.size()));
    std::string z(size, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                       uLong(text.size())),
              Z_OK);
    z.resize(size);
    const std::string name = dir.write("t.jsonz", z + "??");
    const ToolRun r = run({name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "  a (i16) 7\n");
    EXPECT_EQ(r.err, "Error loading \"" + name + "\":\n"
                     "The compressed data is followed by 2 bytes that are not part of it; they were ignored\n");
}

TEST_F(KaveloTreeTest, CodePages)
{
    const std::string a = dir.write("a.json", "\xEF\xBB\xBF{\"k\":\"caf\xC3\xA9 \xE4\xB8\xAD\"}");
    ToolRun r = run({"--codepage=1252", a});
    EXPECT_EQ(r.out, "  k (str) caf\xC3\xA9 ?\n");
    r = run({"--codepage=65001", a});
    EXPECT_EQ(r.out, "  k (str) caf\xC3\xA9 \xE4\xB8\xAD\n");
    r = run({"--codepage=65001", "--find=\xE4\xB8\xAD", a});
    EXPECT_EQ(r.out, "k (str) caf\xC3\xA9 \xE4\xB8\xAD\n");
}

TEST_F(KaveloTreeTest, CommandLine)
{
    ToolRun r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: kavelo-tree", 0), 0u);
    r = run({"--bogus"});
    EXPECT_EQ(r.status, 2); // a bad command line, as in every program
    EXPECT_NE(r.err.find("unknown option: --bogus"), std::string::npos);
    r = run({"--codepage=437"});
    EXPECT_EQ(r.status, 2); // a bad command line, as in every program
    r = run({"--back", "x.json"});
    EXPECT_EQ(r.status, 2); // a bad command line, as in every program
    // After "--", a name that looks like an option is a file.
    const std::string a = dir.write("--all", "{\"x\":1}");
    r = run({"--", a});
    EXPECT_EQ(r.out, "  x (i16) 1\n");
}

TEST_F(KaveloTreeTest, DashReadsStandardInput)
{
    ToolRun r = run({"-"}, "[1,{\"a\":true}]");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "-  [var#2]\n"
                     "    #0 (i16) 1\n"
                     "  + #1 { a: true}\n");
    // As a file among others, with its parse error under the name "-".
    const std::string a = dir.write("a.json", "{\"x\":1}");
    r = run({"--all", a, "-"}, "{\"y\":2,]");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "- " + a + "\n    x (i16) 1\n- -\n    y (i16) 2\n");
    EXPECT_EQ(r.err.rfind("kavelo-tree: -:1:9: JSON Value expected\n", 0), 0u) << r.err;
    // After "--" too, as with orvane.
    r = run({"--", "-"}, "{\"z\":3}");
    EXPECT_EQ(r.out, "  z (i16) 3\n");
}


// Long lists of rows are written on several threads straight from the record; the text is the
// one a single thread writes through the nodes, for every kind of list: arrays of objects (a
// record with repeated keys among them, read through its node), of mixed scalars whose words a
// guessed start cannot tell apart, of arrays of hundreds of arrays (a guess inside one is walked
// again from where the list's own walk stands), and a root object of objects, in both code pages.
TEST_F(KaveloTreeTest, RowsWrittenOnThreadsAreThoseOfOneThread)
{
    std::string nested = "[";
    for (int i = 0; i < 4200; ++i) {
        nested += i ? ",[[]" : "[[]";
        for (int k = 1; k < 900 + i % 11; ++k)
            nested += ",[]";
        nested += "]";
    }
    nested += "]";
    std::string records = "[", mixed = "[", members = "{";
    for (int i = 0; i < 7000; ++i) {
        const std::string n = std::to_string(i);
        records += (i ? "," : "") + std::string("{\"id\":") + n + ",\"name\":\"r\\u00e9 " + n + "\",\"at\":{\"x\":" + n
                   + ".5},\"tags\":[\"a\\nb\",1]" + (i == 3000 ? ",\"id\":0" : "") + "}";
        const char* scalars[] = {"1.25", "-7", "4000000000", "\"s\\u0001\"", "null", "true", "[]", "{}", "123456789012345678"};
        mixed += (i ? "," : "") + std::string(scalars[i % 9]);
        members += (i ? "," : "") + std::string("\"k") + n + "\":{\"v\":{\"w\":" + n + "},\"z\":\"\\u00fc\"}";
    }
    records += "]";
    mixed += "]";
    members += "}";
    const std::string lines[] = {dir.write("records.json", records), dir.write("mixed.json", mixed),
                                 dir.write("members.json", members), dir.write("nested.json", nested)};
    for (const std::string& file : lines) {
        for (const char* cp : {"--codepage=65001", "--codepage=1252"}) {
            SCOPED_TRACE(file + " " + cp);
            const ToolRun one = run({cp, "--threads=1", file});
            ASSERT_EQ(one.status, 0) << one.err;
            const long rows = file.find("nested") != std::string::npos ? 4201 : file.find("members") != std::string::npos ? 7000 : 7001;
            EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), rows);
            for (const char* threads : {"--threads=4", "--threads=0"}) {
                const ToolRun many = run({cp, threads, file});
                EXPECT_EQ(many.status, 0);
                EXPECT_TRUE(many.out == one.out) << threads;
            }
        }
    }
}

} // namespace
} // namespace kavelo
