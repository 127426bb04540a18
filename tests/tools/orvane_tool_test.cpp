// The orvane tool end to end: the built program runs on files in a scratch folder, and its
// standard output, standard error and exit status are checked.
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

class OrvaneTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::path(::testing::TempDir()) /
               ("orvane_tool_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file(const std::string& name, std::string_view bytes)
    {
        writeFile(dir_ / name, bytes);
        return dir_ / name;
    }

    // Runs the tool in the scratch folder with the arguments (each quoted) and standard input.
    Result run(const std::vector<std::string>& args, std::string_view input = {})
    {
        writeFile(dir_ / "stdin", input);
        std::string command = "cd " + quoted(dir_.string()) + " && LC_ALL=C.UTF-8 " +
                              quoted(std::string(KAVELO_BINARY_DIR) + "/tools/orvane");
        for (const std::string& arg : args)
            command += " " + quoted(arg);
        command += " <stdin >stdout 2>stderr";
        const int raw = std::system(command.c_str());
        Result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = readAll(dir_ / "stdout");
        r.err = readAll(dir_ / "stderr");
        return r;
    }

    fs::path dir_;
};

// What the library itself makes of a text: the document's text and the parse error's message.
struct Parsed {
    std::string text;
    std::string error;
};

Parsed parseHere(std::u16string_view text)
{
    platform::setCodePage(platform::CP_UTF8);
    Parsed p;
    platform::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    try {
        doc->Parse(text);
    } catch (const platform::EJSONDecodeException& e) {
        p.error = e.message();
    }
    p.text = platform::narrow(doc->ToString());
    return p;
}

std::string withLineFeeds(std::string s)
{
    for (size_t at; (at = s.find("\r\n")) != std::string::npos;)
        s.erase(at, 1);
    return s;
}

TEST_F(OrvaneTool, CleanFile)
{
    file("clean.json", "{ \"name\": \"caf\xc3\xa9\", \"list\": [1, 2.50, true, null], \"nested\": {\"k\": \"a\\\"b\"} }");
    const Result r = run({"--codepage=65001", "clean.json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"name\":\"caf\xc3\xa9\",\"list\":[1,2.5,true,null],\"nested\":{\"k\":\"a\\\"b\"}}\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(OrvaneTool, ParseErrorReportsAndStillWritesWhatWasParsed)
{
    const std::string text = "{\"a\":1,\"b\":[1,2],\"c\":]}";
    file("broken.json", text);
    const Parsed expected = parseHere(std::u16string(text.begin(), text.end()));
    ASSERT_FALSE(expected.error.empty());
    const Result r = run({"--codepage=65001", "broken.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error loading \"broken.json\":\n" + withLineFeeds(expected.error) + "\n");
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_EQ(r.out, expected.text + "\n");
    EXPECT_EQ(r.out, "{\"a\":1,\"b\":[1,2]}\n");
}

TEST_F(OrvaneTool, MissingFile)
{
    const std::string missing = (dir_ / "missing.json").string();
    const Result r = run({missing});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error loading \"" + missing + "\":\nCannot open file \"" + missing + "\". No such file or directory\n");
}

TEST_F(OrvaneTool, SeveralFilesInOrderWithTheHighestStatus)
{
    file("one.json", "{\"one\":1}");
    file("two.json", "{\"two\":[2,]]}");
    file("three.json", "[3]");
    const Result r = run({"--codepage=65001", "one.json", "two.json", "nothing.json", "three.json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "{\"one\":1}\n" + parseHere(u"{\"two\":[2,]]}").text + "\n{\"\":[3]}\n");
    EXPECT_EQ(r.err.find("Error loading \"two.json\":\n"), 0u);
    EXPECT_NE(r.err.find("\nError loading \"nothing.json\":\nCannot open file \""), std::string::npos);

    const Result one = run({"one.json", "two.json"});
    EXPECT_EQ(one.status, 1);
}

TEST_F(OrvaneTool, StandardInputAndCodePages)
{
    const std::string input = "[1,{\"x\":\"\xc3\xa9\"}]";
    const Result utf8 = run({"--codepage=65001", "-"}, input);
    EXPECT_EQ(utf8.status, 0);
    EXPECT_EQ(utf8.out, "{\"\":[1,{\"x\":\"\xc3\xa9\"}]}\n");
    // The same bytes in Windows-1252 are two characters, each written as UTF-8.
    const Result ansi = run({"--codepage=1252", "-"}, input);
    EXPECT_EQ(ansi.status, 0);
    EXPECT_EQ(ansi.out, "{\"\":[1,{\"x\":\"\xc3\x83\xc2\xa9\"}]}\n");
    // The locale chooses when no option does; the tests run under a UTF-8 locale.
    EXPECT_EQ(run({"-"}, input).out, utf8.out);
    // A byte-order mark decides whatever the code page.
    EXPECT_EQ(run({"--codepage=1252", "-"}, "\xef\xbb\xbf" + input).out, utf8.out);

    const Result broken = run({"-"}, "{\"a\":\"\\q\"}");
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err.find("Error loading \"-\":\n"), 0u);
}

TEST_F(OrvaneTool, ArraysAsObjectsGiveTheSameText)
{
    file("arrays.json", "{\"v\":[1,[2,3],{\"a\":4}],\"w\":[\"s\",[]]}");
    const Result plain = run({"arrays.json"});
    const Result objects = run({"--arrays-as-objects", "arrays.json"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(objects.status, 0);
    EXPECT_EQ(objects.out, "{\"v\":[1,[2,3],{\"a\":4}],\"w\":[\"s\",[]]}\n");
    EXPECT_EQ(objects.out, plain.out);
}

TEST_F(OrvaneTool, CompressedAndUtf16Files)
{
    // zlib stream of {"a":[1,2],"b":"z"}
    const unsigned char z[] = {0x78, 0x9C, 0xAB, 0x56, 0x4A, 0x54, 0xB2, 0x8A, 0x36, 0xD4, 0x31, 0x8A, 0xD5, 0x51,
                               0x4A, 0x52, 0xB2, 0x52, 0xAA, 0x52, 0xAA, 0x05, 0x00, 0x30, 0xCD, 0x04, 0xE9};
    file("packed.jsonz", std::string_view(reinterpret_cast<const char*>(z), sizeof z));
    EXPECT_EQ(run({"packed.jsonz"}).out, "{\"a\":[1,2],\"b\":\"z\"}\n");
    // Not a zlib stream.
    file("bad.jsonz", "{\"a\":1}");
    const Result bad = run({"bad.jsonz"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "Error loading \"bad.jsonz\":\nError\n");

    // UTF-16LE with a lone high surrogate, which UTF-8 cannot carry.
    std::u16string text = u"{\"s\":\"a?b\"}";
    text[7] = char16_t(0xD800);
    std::string bytes = "\xff\xfe";
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    file("wide.json", bytes);
    EXPECT_EQ(run({"wide.json"}).out, "{\"s\":\"a\xef\xbf\xbd" "b\"}\n");
}

TEST_F(OrvaneTool, Arguments)
{
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.find("Usage: orvane [--arrays-as-objects] [--codepage=1252|65001] FILE..."), 0u);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);

    const Result none = run({});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err.find("Usage: orvane"), 0u);

    EXPECT_EQ(run({"--codepage=850", "x.json"}).status, 2);
    EXPECT_EQ(run({"--verbose", "x.json"}).status, 2);

    // After "--" a name that looks like an option is a file.
    file("--odd.json", "{\"odd\":true}");
    const Result odd = run({"--", "--odd.json"});
    EXPECT_EQ(odd.status, 0);
    EXPECT_EQ(odd.out, "{\"odd\":true}\n");
}

} // namespace
