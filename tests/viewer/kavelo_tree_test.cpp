// End-to-end runs of kavelo-tree: the tree as the start-up builds it, --all, searches both ways,
// code pages, and the exit status with messages and error reports on stderr.
#include "viewer/viewer_fakes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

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
    EXPECT_EQ(r.err.rfind("Error loading \"" + bad + "\":\nJSON Value expected\n", 0), 0u) << r.err;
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
    EXPECT_EQ(r.err.rfind("Error loading \"-\":\nJSON Value expected\n", 0), 0u) << r.err;
    // After "--" too, as with orvane.
    r = run({"--", "-"}, "{\"z\":3}");
    EXPECT_EQ(r.out, "  z (i16) 3\n");
}

} // namespace
} // namespace kavelo
