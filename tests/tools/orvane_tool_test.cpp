// The orvane tool end to end: the built program runs on files in a scratch folder, and its
// standard output, standard error and exit status are checked.
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "support/locales.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
    fs::path file(const std::string& name, std::string_view bytes)
    {
        writeFile(dir_ / name, bytes);
        return dir_ / name;
    }

    // Runs the tool in the scratch folder with the arguments (each quoted) and standard input.
    Result run(const std::vector<std::string>& args, std::string_view input = {})
    {
        return runWith("LC_ALL=C.UTF-8", args, input);
    }

    // The same with these environment settings before the program (for env).
    Result runWith(const std::string& environment, const std::vector<std::string>& args, std::string_view input = {})
    {
        writeFile(dir_ / "stdin", input);
        std::string command = "cd " + quoted(dir_.string()) + " && env " + environment + " " +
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

    orvane::platform::testing::TempFolder folder_;
    const fs::path& dir_ = folder_.path();
};

// What the library itself makes of a text: the document's text and the parse error's message.
struct Parsed {
    std::string text;
    std::string error;
};

Parsed parseHere(std::u16string_view text)
{
    orvane::platform::setCodePage(orvane::platform::CP_UTF8);
    Parsed p;
    orvane::platform::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    try {
        doc->Parse(text);
    } catch (const orvane::EJSONDecodeException& e) {
        p.error = e.message();
    }
    p.text = orvane::platform::narrow(doc->ToString());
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
    // As compilers report theirs: the program, the file, the line and the column of the error.
    EXPECT_EQ(r.err, "orvane: broken.json:1:22: " + withLineFeeds(expected.error) + "\n");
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
    EXPECT_EQ(r.out, "{\"one\":1}\n" + parseHere(u"{\"two\":[2,]]}").text + "\n[3]\n");
    EXPECT_EQ(r.err.find("orvane: two.json:1:12: JSON Unexpected \"]\" inside of document\n"), 0u) << r.err;
    EXPECT_NE(r.err.find("\nError loading \"nothing.json\":\nCannot open file \""), std::string::npos);

    const Result one = run({"one.json", "two.json"});
    EXPECT_EQ(one.status, 1);
}

TEST_F(OrvaneTool, StandardInputAndCodePages)
{
    const std::string input = "[1,{\"x\":\"\xc3\xa9\"}]";
    const Result utf8 = run({"--codepage=65001", "-"}, input);
    EXPECT_EQ(utf8.status, 0);
    EXPECT_EQ(utf8.out, "[1,{\"x\":\"\xc3\xa9\"}]\n");
    // The same bytes in Windows-1252 are two characters, each written as UTF-8.
    const Result ansi = run({"--codepage=1252", "-"}, input);
    EXPECT_EQ(ansi.status, 0);
    EXPECT_EQ(ansi.out, "[1,{\"x\":\"\xc3\x83\xc2\xa9\"}]\n");
    // The locale chooses when no option does; the tests run under a UTF-8 locale.
    EXPECT_EQ(run({"-"}, input).out, utf8.out);
    // A byte-order mark decides whatever the code page.
    EXPECT_EQ(run({"--codepage=1252", "-"}, "\xef\xbb\xbf" + input).out, utf8.out);

    const Result broken = run({"-"}, "{\"a\":\"\\q\"}");
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err.find("orvane: -:1:8: JSON Unknown escape sequence\n"), 0u) << broken.err;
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

    // Damaged data gives what was inflated, and says so with status 1.
    file("trailing.jsonz", std::string(reinterpret_cast<const char*>(z), sizeof z) + "junk");
    const Result trailing = run({"trailing.jsonz"});
    EXPECT_EQ(trailing.status, 1);
    EXPECT_EQ(trailing.out, "{\"a\":[1,2],\"b\":\"z\"}\n");
    EXPECT_EQ(trailing.err, "Error loading \"trailing.jsonz\":\n"
                            "The compressed data is followed by 4 bytes that are not part of it; they were ignored\n");
    file("cut.jsonz", std::string_view(reinterpret_cast<const char*>(z), 12));
    const Result cut = run({"cut.jsonz"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err.rfind("Error loading \"cut.jsonz\":\nThe compressed data is cut short: only the first ", 0), 0u)
        << cut.err;
    // A stored stream cut inside its text: the damage, then the parse error of what it gave.
    const std::string packed = "{\"a\":[1,2],\"b\":3}";
    uLongf size = compressBound(uLong(packed.size()));
    std::string stored(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(stored.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                        uLong(packed.size()), 0),
              Z_OK);
    file("cut2.jsonz", stored.substr(0, 2 + 5 + 9)); // {"a":[1,2
    const Result cut2 = run({"cut2.jsonz"});
    EXPECT_EQ(cut2.status, 1);
    EXPECT_EQ(cut2.out, "{}\n");
    EXPECT_EQ(cut2.err, "Error loading \"cut2.jsonz\":\n"
                        "The compressed data is cut short: only the first 9 bytes of its text could be inflated\n"
                        "orvane: cut2.jsonz:1:10: JSON with 2 objects or arrays not closed\n");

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
    EXPECT_EQ(help.out.find("Usage: orvane [--strict] [--lines] [--comments] [--document] [--arrays-as-objects] "
                            "[--codepage=1252|65001] [--threads=N] FILE..."),
              0u);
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

TEST_F(OrvaneTool, IndentWritesThePrettyForm)
{
    file("a.json", "{\"a\":[1,{\"b\":\"c\"}],\"e\":{}}");
    file("b.json", "[]");
    const Result r = run({"a.json", "--indent=2", "b.json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "{\n  \"a\": [\n    1,\n    {\n      \"b\": \"c\"\n    }\n  ],\n  \"e\": {}\n}\n"
                     "[]\n");
    EXPECT_EQ(run({"--indent", "0", "--document", "b.json"}).out, "{\n\"\": []\n}\n");
    EXPECT_EQ(run({"--indent=2", "--document", "b.json"}).out, "{\n  \"\": []\n}\n");
    // The compact form stays the default.
    EXPECT_EQ(run({"a.json"}).out, "{\"a\":[1,{\"b\":\"c\"}],\"e\":{}}\n");
    // A parse error still writes what came before it, indented.
    file("broken.json", "{\"a\":1,]");
    const Result broken = run({"--indent=1", "broken.json"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "{\n \"a\": 1\n}\n");

    for (const char* bad : {"--indent=33", "--indent=-1", "--indent=x", "--indent="}) {
        SCOPED_TRACE(bad);
        const Result refused = run({bad, "a.json"});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        const std::string value = std::string(bad).substr(9);
        EXPECT_EQ(refused.err.rfind("orvane: bad indent: " + value + " (0 to 32)\nUsage: orvane ", 0), 0u) << refused.err;
    }
    const Result missing = run({"a.json", "--indent"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err.rfind("orvane: option --indent needs a value\n", 0), 0u) << missing.err;
}

// Messages are UTF-8 whatever the code page: the excerpt of the text is converted; names and
// reasons from the file system stay the bytes they are.
TEST_F(OrvaneTool, MessagesAreUtf8)
{
    file("e.json", "{\"a\":\"\xe9\\q\"}");
    const Result ansi = run({"--codepage=1252", "e.json"});
    EXPECT_EQ(ansi.status, 1);
    EXPECT_EQ(ansi.err, "orvane: e.json:1:9: JSON Unknown escape sequence\n(#9)\"{\"a\":\"\xc3\xa9\\ >>> q <<< \"}\"\n");
    file("u.json", "{\"a\":\"\xc3\xa9\\q\"}");
    EXPECT_EQ(run({"--codepage=65001", "u.json"}).err,
              "orvane: u.json:1:9: JSON Unknown escape sequence\n(#9)\"{\"a\":\"\xc3\xa9\\ >>> q <<< \"}\"\n");

    const std::string missing = (dir_ / "caf\xc3\xa9.json").string();
    const Result gone = run({"--codepage=1252", missing});
    EXPECT_EQ(gone.status, 2);
    EXPECT_EQ(gone.err, "Error loading \"" + missing + "\":\nCannot open file \"" + missing + "\". No such file or directory\n");
}

// Without --codepage, the locale decides: UTF-8 unless its character set is a single-byte one.
TEST_F(OrvaneTool, CodePageFollowsTheLocale)
{
    const std::string text = "{\"\xe4\xb8\xad\":1,\"\xe6\x96\x87\":2,\"\xc3\xa9\":3,\"\xc4\x97\":4}";
    file("keys.json", text);
    const std::string asUtf8 = text + "\n";
    // The same bytes read as Windows-1252, each character written as UTF-8.
    const std::string as1252 = "{\"\xc3\xa4\xc2\xb8\xc2\xad\":1,\"\xc3\xa6\xe2\x80\x93\xe2\x80\xa1\":2,"
                               "\"\xc3\x83\xc2\xa9\":3,\"\xc3\x84\xe2\x80\x94\":4}\n";
    // glibc keeps its parsed LOCPATH list for good, which the leak checker would blame on us.
    const std::string locales = kavelo::testing::GeneratedLocales().empty()
                                    ? std::string()
                                    : kavelo::testing::GeneratedLocales() + " ASAN_OPTIONS=detect_leaks=0";
    struct Row {
        std::string environment;
        const std::string& out;
        bool generated;
    };
    const Row rows[] = {
        {"-i", asUtf8, false},
        {"-i LANG=C", asUtf8, false},
        {"-i LC_ALL=POSIX", asUtf8, false},
        {"-i LANG=C.UTF-8", asUtf8, false},
        {"-i LANG=en_US.UTF-8 LOCPATH=" + locales, asUtf8, true},
        {"-i LANG=en_US.ISO-8859-1 LOCPATH=" + locales, as1252, true},
        {"-i LC_ALL=en_US.ISO-8859-1 LANG=C.UTF-8 LOCPATH=" + locales, as1252, true},
    };
    bool skipped = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.environment);
        if (row.generated && locales.empty()) {
            skipped = true;
            continue;
        }
        const Result r = runWith(row.environment, {"keys.json"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, row.out);
        // The option still overrides the locale.
        EXPECT_EQ(runWith(row.environment, {"--codepage=1252", "keys.json"}).out, as1252);
        EXPECT_EQ(runWith(row.environment, {"--codepage=65001", "keys.json"}).out, asUtf8);
    }
    if (skipped)
        GTEST_SKIP() << "localedef could not make en_US.UTF-8 and en_US.ISO-8859-1 (Debian package: locales)";
}

TEST_F(OrvaneTool, OutputThatCannotBeWrittenEndsWithAMessage)
{
    file("a.json", "{\"a\":1}");
    // The descriptor stays closed for every file the program opens after it.
    const std::string command = "cd " + quoted(dir_.string()) + " && " +
                                quoted(std::string(KAVELO_BINARY_DIR) + "/tools/orvane") +
                                " a.json a.json >&- 2>stderr";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2);
    EXPECT_EQ(readAll(dir_ / "stderr"), "orvane: cannot write standard output: Bad file descriptor\n");
}

// The number texts of a JSON text in order (outside strings), as doubles.
std::vector<double> numbersOf(const std::string& text)
{
    std::vector<double> numbers;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t end = i;
            while (end < text.size() && std::strchr("+-.0123456789eE", text[end]))
                ++end;
            numbers.push_back(std::strtod(text.substr(i, end - i).c_str(), nullptr));
            i = end - 1;
        }
    }
    return numbers;
}

// Every number of canada.json reads back as the double it was; the library's form rounds most.
TEST_F(OrvaneTool, NumbersReadBackAsTheSameDoubles)
{
    const std::string source = (fs::path(KAVELO_DATA_DIR) / "canada.json").string();
    const std::vector<double> original = numbersOf(readAll(source));
    ASSERT_GE(original.size(), 111080u);
    const Result r = run({source});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<double> written = numbersOf(r.out);
    ASSERT_EQ(written.size(), original.size());
    size_t changed = 0;
    for (size_t i = 0; i < original.size(); ++i)
        changed += std::memcmp(&original[i], &written[i], sizeof(double)) != 0;
    EXPECT_EQ(changed, 0u);
    // --document writes the library's text: 15 digits, which read back as other doubles.
    const std::vector<double> document = numbersOf(run({"--document", source}).out);
    ASSERT_EQ(document.size(), original.size());
    changed = 0;
    for (size_t i = 0; i < original.size(); ++i)
        changed += std::memcmp(&original[i], &document[i], sizeof(double)) != 0;
    EXPECT_GT(changed, 90000u);
}

// What a file holds is what is written: an array as the array, a number as its double.
TEST_F(OrvaneTool, WritesWhatTheFileHolds)
{
    struct Row {
        const char* text;
        std::string out;      // by default
        std::string document; // with --document
    };
    const Row rows[] = {
        {"[1,2,3]", "[1,2,3]\n", "{\"\":[1,2,3]}\n"},
        {"  [0.1, 0.30000000000000004]", "[0.1,0.30000000000000004]\n", "{\"\":[0.1,0.3]}\n"},
        {"[]", "[]\n", "{\"\":[]}\n"},
        {"{\"a\":[1E300,-2.5e-7,0.1]}", "{\"a\":[1E300,-2.5E-7,0.1]}\n", "{\"a\":[1E300,-2.5E-7,0.1]}\n"},
        {"{\"\":[1]}", "{\"\":[1]}\n", "{\"\":[1]}\n"}, // an object whose one key is empty stays one
        // Lenient text with items beside the array: the document, so that none is lost.
        {"[1],\"b\":2", "{\"\":[1],\"b\":2}\n", "{\"\":[1],\"b\":2}\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        file("f.json", row.text);
        const Result r = run({"f.json"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(run({"--document", "f.json"}).out, row.document);
    }
    // Indented, as the array.
    file("a.json", "[1,{\"b\":0.1}]");
    EXPECT_EQ(run({"--indent=2", "a.json"}).out, "[\n  1,\n  {\n    \"b\": 0.1\n  }\n]\n");
    // An array file with a parse error: the array was still open, so nothing of it is written.
    file("broken.json", "[1,2,$]");
    const Result broken = run({"broken.json"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "{}\n");
    EXPECT_EQ(broken.err, "orvane: broken.json:1:7: JSON Unrecognized value type\n"
                          "(#11)\"{\"\":[1,2,$ >>> ] <<< }\"\n");
}

// JSON Lines: every record, as one array; a broken line ends the file with its number.
TEST_F(OrvaneTool, JsonLines)
{
    const std::string log = "{\"level\":\"info\",\"n\":1}\n\n{\"level\":\"warn\",\"n\":2.5}\r\n[3]\n\"four\"\n";
    const std::string records = "[{\"level\":\"info\",\"n\":1},{\"level\":\"warn\",\"n\":2.5},[3],\"four\"]\n";
    for (const char* name : {"log.jsonl", "log.ndjson", "log.ldjson"}) {
        SCOPED_TRACE(name);
        file(name, log);
        const Result r = run({name});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, records);
    }
    // Compressed, under its name with ".jsonz" after it.
    {
        uLongf size = compressBound(uLong(log.size()));
        std::string z(size, '\0');
        ASSERT_EQ(compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(log.data()),
                           uLong(log.size())),
                  Z_OK);
        z.resize(size);
        file("log.jsonl.jsonz", z);
        EXPECT_EQ(run({"log.jsonl.jsonz"}).out, records);
    }
    // Standard input and any other name with --lines; without it, the first record and an error.
    EXPECT_EQ(run({"--lines", "-"}, log).out, records);
    file("log.txt", log);
    EXPECT_EQ(run({"--lines", "log.txt"}).out, records);
    const Result plain = run({"-"}, log);
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err.rfind("orvane: -:3:1: JSON has unexpected data after root document \n", 0), 0u) << plain.err;

    struct Broken {
        std::string text;
        std::string out;
        std::string err;
    };
    const Broken rows[] = {
        {"{\"a\":1}\n{\"a\":2\n{\"a\":3}\n", "[{\"a\":1}]\n",
         "orvane: b.jsonl:2:7: Line 2: JSON with 1 objects or arrays not closed\n"},
        {"{\"a\":1}\n\n{\"a\":$} \n", "[{\"a\":1}]\n",
         "orvane: b.jsonl:3:7: Line 3: JSON Unrecognized value type\n(#7)\"{\"a\":$ >>> } <<<  \"\n"},
        {"{\"a\":1} {\"b\":2}\n", "[]\n",
         "orvane: b.jsonl:1:9: Line 1: JSON has unexpected data after root document \n"
         "(#9)\"{\"a\":1}  >>> { <<< \"b\":2}\"\n"},
        {"[1,2}\n", "[]\n",
         "orvane: b.jsonl:1:5: Line 1: JSON Unexpected \"}\" and end of array\n(#9)\"{\"\":[1,2 >>> } <<< }\"\n"},
    };
    for (const Broken& row : rows) {
        SCOPED_TRACE(row.text);
        file("b.jsonl", row.text);
        const Result r = run({"b.jsonl"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, row.err);
    }
    // Blank lines only: no record.
    file("empty.jsonl", "\n  \n");
    EXPECT_EQ(run({"empty.jsonl"}).out, "[]\n");
}

// Comments in .jsonc files and with --comments; a .json file keeps the lenient rules exactly.
TEST_F(OrvaneTool, Comments)
{
    const std::string settings = "// the settings\n{\n  \"host\": \"http://example.org//x\", /* not a comment */\n"
                                 "  /* the\n     port */ \"port\": 8080, // after\n  'say': 'a // b'\n}\n";
    const std::string clean = "{\"host\":\"http://example.org//x\",\"port\":8080,\"say\":\"a // b\"}\n";
    file("settings.jsonc", settings);
    Result r = run({"settings.jsonc"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, clean);
    file("settings.json", settings);
    EXPECT_EQ(run({"--comments", "settings.json"}).out, clean);
    EXPECT_EQ(run({"--comments", "-"}, settings).out, clean);
    // Without: the comment's words become keys, as the lenient rules read them.
    r = run({"settings.json"});
    EXPECT_NE(r.out, clean);
    EXPECT_EQ(r.out.rfind("{\"//\":\"the\"", 0), 0u) << r.out;
    // An error after a comment is placed where it is in the file.
    file("bad.jsonc", "{\n  // note\n  \"a\": ]\n}");
    r = run({"bad.jsonc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("orvane: bad.jsonc:3:8: JSON Unexpected \"]\" inside of document\n", 0), 0u) << r.err;
    // With --lines too, and an unterminated block comment runs to the end.
    file("c.jsonl", "{\"a\":1} // one\n/* skipped */\n{\"a\":2} /* to the end\n{\"a\":3}\n");
    EXPECT_EQ(run({"--comments", "c.jsonl"}).out, "[{\"a\":1},{\"a\":2}]\n");
}

// --strict: exactly JSON, or the first deviation and nothing written.
TEST_F(OrvaneTool, StrictAcceptsExactlyJson)
{
    struct Row {
        std::string text;
        int status;
        std::string out;
        std::string err;
    };
    const Row rows[] = {
        {"{\"a\":[1,2.5,true,null],\"b\":{}}", 0, "{\"a\":[1,2.5,true,null],\"b\":{}}\n", ""},
        {"[1,2,3]\n", 0, "[1,2,3]\n", ""},
        {" \"text\" ", 0, "\"text\"\n", ""},
        {"42", 0, "42\n", ""},
        {"-0.1", 0, "-0.1\n", ""},
        {"null", 0, "null\n", ""},
        {"{\"a\":tru}", 1, "", "orvane: s.json:1:6: unknown word (JSON has true, false and null)\n"},
        {"{\"a\":\"cut in the mid", 1, "", "orvane: s.json:1:21: the text ends inside a string\n"},
        {"{\n  \"a\": 1,\n  b: 2\n}", 1, "", "orvane: s.json:3:3: expected a key in double quotes\n"},
        {"{\"a\":1}\n{}", 1, "", "orvane: s.json:2:1: unexpected data after the JSON value\n"},
        {"{\"a\":[1,2}", 1, "", "orvane: s.json:1:10: expected \",\" or \"]\"\n"},
        {"[01]", 1, "", "orvane: s.json:1:3: invalid number (a leading zero)\n"},
        {"", 1, "", "orvane: s.json:1:1: expected a value\n"},
        {"[\"caf\xc3\xa9\", \"\xc3\"]", 1, "", "orvane: s.json:1:11: invalid UTF-8\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        file("s.json", row.text);
        const Result r = run({"--strict", "s.json"});
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, row.err);
    }
    // Several files: each on its own; the refused one writes nothing.
    file("good.json", "[1]");
    file("bad.json", "[1,]");
    const Result r = run({"--strict", "good.json", "bad.json", "good.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "[1]\n[1]\n");
    EXPECT_EQ(r.err, "orvane: bad.json:1:4: expected a value\n");
    // With --comments, comments are allowed and the rest is exact.
    file("c.jsonc", "// c\n{\"a\": 1 /* x */}");
    EXPECT_EQ(run({"--strict", "c.jsonc"}).out, "{\"a\":1}\n");
    file("c2.jsonc", "// c\n{a: 1}");
    EXPECT_EQ(run({"--strict", "c2.jsonc"}).err, "orvane: c2.jsonc:2:2: expected a key in double quotes\n");
    // With --lines, each record; a refused one refuses the file.
    file("s.jsonl", "{\"a\":1}\n{'a':2}\n");
    const Result lines = run({"--strict", "s.jsonl"});
    EXPECT_EQ(lines.status, 1);
    EXPECT_EQ(lines.out, "");
    file("t.jsonl", "{\"a\":1}\n\n[2]\n");
    EXPECT_EQ(run({"--strict", "t.jsonl"}).out, "[{\"a\":1},[2]]\n");
    EXPECT_EQ(lines.err, "orvane: s.jsonl:2:2: Line 2: expected a key in double quotes\n");
    // A zero byte between records is refused where it stands, not taken as the end of the text.
    file("z.jsonl", std::string("{\"a\":1}\n\0\n{\"b\":2}\n", 18));
    const Result zero = run({"--strict", "z.jsonl"});
    EXPECT_EQ(zero.status, 1);
    EXPECT_EQ(zero.out, "");
    EXPECT_EQ(zero.err, "orvane: z.jsonl:2:1: Line 2: expected a value\n");
}

// Every file JSONTestSuite says a parser must accept is accepted, every one it must reject is
// rejected, through the program itself.
TEST_F(OrvaneTool, StrictOverJsonTestSuite)
{
    const fs::path suite = fs::path(KAVELO_DATA_DIR) / "JSONTestSuite";
    std::vector<std::string> accept;
    int rejected = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(suite)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("y_", 0) == 0) {
            accept.push_back(entry.path().string());
        } else if (name.rfind("n_", 0) == 0) {
            SCOPED_TRACE(name);
            const Result r = run({"--strict", entry.path().string()});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind("orvane: " + entry.path().string() + ":", 0), 0u) << r.err;
            ++rejected;
        }
    }
    EXPECT_EQ(rejected, 188);
    ASSERT_EQ(accept.size(), 95u);
    std::vector<std::string> args = {"--strict"};
    args.insert(args.end(), accept.begin(), accept.end());
    const Result r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 95); // one line each
}

} // namespace
