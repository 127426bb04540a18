// Files that need more memory than there is: a ".jsonz" file that inflates to gigabytes, a file
// larger than the machine's memory, a text whose document does not fit. Each must end in the
// platform's out-of-memory error, "Out of memory", with the process alive and able to load the
// next file, and with every library object freed. Where memory must really run out, the check
// runs in a child process whose address space is limited, so the machine itself is never short.
#include "reliability/child_process.h"
#include "reliability/hostile_inputs.h"

#include "orvane/load.h"
#include "orvane/orvane.h"
#include "orvane/platform/errors.h"
#include "viewer/cli/console_services.h"
#include "viewer/loader.h"
#include "viewer/session.h"
#include "viewer/shown_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using reliability::ChildResult;
using reliability::Reporter;

class CountingBox final : public kavelo::IMessageBox {
public:
    void ShowMessage(const std::string& text, const std::string&) override
    {
        ++shown;
        last = text;
    }
    int shown = 0;
    std::string last;
};

constexpr uint64_t GiB = uint64_t(1) << 30;
constexpr size_t MiB = size_t(1) << 20;

// The path of a built tool.
std::string toolProgram(const std::string& tool)
{
#ifdef KAVELO_TREE_PROGRAM
    if (tool == "kavelo-tree")
        return KAVELO_TREE_PROGRAM;
#endif
    return std::string(KAVELO_BINARY_DIR) + "/tools/" + tool;
}

// Loads `name` and then a small file, reporting what each did: "<first>; then <second>".
std::string loadThenRecover(const std::string& name, const std::string& small)
{
    std::string answer;
    const int64_t live = orvane::LiveObjectCount();
    CountingBox box;
    try {
        kavelo::LoadFile(name, box);
        answer = "loaded";
    } catch (const orvane::platform::EOutOfMemory& e) {
        answer = std::string("EOutOfMemory: ") + e.what();
    } catch (const orvane::platform::Exception& e) {
        answer = std::string("other error: ") + e.what();
    } catch (const std::bad_alloc&) {
        answer = "std::bad_alloc";
    }
    if (orvane::LiveObjectCount() != live)
        answer += "; objects left alive";
    try {
        auto doc = kavelo::LoadFile(small, box);
        answer += doc->GetItem(u"ok").vt() == orvane::platform::VT_BOOL ? "; then loaded" : "; then wrong document";
    } catch (const std::exception& e) {
        answer += std::string("; then failed: ") + e.what();
    }
    if (box.shown)
        answer += "; message box: " + box.last;
    return answer;
}

std::string describe(const ChildResult& r)
{
    if (r.timedOut)
        return "hang: " + r.report;
    if (!r.exited)
        return "killed by signal " + std::to_string(r.signal) + ": " + r.report;
    return r.report;
}

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override { small_ = dir_.write("small.json", "{\"ok\":true}"); }

    // Runs loadThenRecover in a child whose address space may grow by `headroom` bytes.
    std::string loadWithLimit(const std::string& name, size_t headroom)
    {
        return describe(reliability::runInChild(
            [&](const Reporter& report) {
                report(loadThenRecover(name, small_));
                return 0;
            },
            120s, headroom));
    }

    // wide.json: {"a":[ elements repeated to 24 MiB, then 1]}. The text is freed on return,
    // before the child starts, so that it does not count against the child's room.
    std::string writeWideArray(const std::string& elements)
    {
        std::string text = "{\"a\":[";
        text.reserve(24 * MiB + 16);
        while (text.size() < 24 * MiB)
            text += elements;
        text += "1]}";
        return dir_.write("wide.json", text);
    }

    reliability::ScratchDir dir_;
    std::string small_;
};

TEST_F(OutOfMemory, AFileLargerThanMemoryIsRefusedBeforeAnyByteIsRead)
{
    // 64 GiB of holes: more than the machine has, and nothing on disk. Refused by its size, so
    // this runs under every build.
    const std::string huge = dir_.file("huge.json");
    reliability::makeSparseFile(huge, 64 * GiB);
    EXPECT_EQ(loadThenRecover(huge, small_), "EOutOfMemory: Out of memory; then loaded");
    const std::string hugeZ = dir_.file("huge.jsonz");
    reliability::makeSparseFile(hugeZ, 64 * GiB);
    EXPECT_EQ(loadThenRecover(hugeZ, small_), "EOutOfMemory: Out of memory; then loaded");
}

TEST_F(OutOfMemory, ACompressedFileThatInflatesPastMemory)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    // 8 GiB of blanks once inflated, from a file of a few megabytes; the child may use 256 MiB.
    const std::string bomb = dir_.write("bomb.jsonz", reliability::zlibBomb(8 * 1024));
    EXPECT_EQ(loadWithLimit(bomb, 256 * MiB), "EOutOfMemory: Out of memory; then loaded");
}

TEST_F(OutOfMemory, ACompressedFileThatInflatesToTheLimitOfTheChild)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    // Fits while inflated (160 MiB), but not as UTF-16 text beside it.
    const std::string bomb = dir_.write("blanks.jsonz", reliability::zlibBomb(160));
    EXPECT_EQ(loadWithLimit(bomb, 400 * MiB), "EOutOfMemory: Out of memory; then loaded");
}

TEST_F(OutOfMemory, ATextWhoseDocumentDoesNotFit)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    // 24 MiB of text, an array of ten million small integers of two kinds (1 is VT_I2, -1 VT_I4),
    // which the parser holds as variants: its element buffer alone needs 16 bytes per element,
    // far beyond the child's room after the text.
    const std::string name = writeWideArray("1,-1,");
    EXPECT_EQ(loadWithLimit(name, 160 * MiB), "EOutOfMemory: Out of memory; then loaded");
}

TEST_F(OutOfMemory, AnArrayOfOneKindFitsWhereVariantsDoNot)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    // 12 million small integers of one kind: held as 16-bit integers while they are read, not as
    // variants, they fit where the array of two kinds above does not.
    const std::string name = writeWideArray("1,");
    EXPECT_EQ(loadWithLimit(name, 160 * MiB), "loaded; then loaded");
}

TEST_F(OutOfMemory, ManyNestedObjectsThatDoNotFit)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    // Every "{" makes a document at once; a few million of them do not fit in the child.
    std::string text;
    for (int i = 0; i < 3'000'000; ++i)
        text += "{\"a\":";
    const std::string name = dir_.write("deep.json", text);
    EXPECT_EQ(loadWithLimit(name, 200 * MiB), "EOutOfMemory: Out of memory; then loaded");
}

struct Errors final : kavelo::IErrorReport {
    void ReportError(const std::string& message) override { reported += "[" + message + "]"; }
    std::string reported;
};

TEST_F(OutOfMemory, TheViewerReportsItAndGoesOn)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    const std::string bomb = dir_.write("bomb.jsonz", reliability::zlibBomb(8 * 1024));
    const std::string answer = describe(reliability::runInChild(
        [&](const Reporter& report) {
            CountingBox box;
            kavelo::NoClipboard clipboard;
            kavelo::NoWaitCursor cursor;
            Errors errors;
            std::string out;
            {
                kavelo::TfrmKaveloLogic logic(box, clipboard, cursor, errors);
                // Two files: the start-up stops at the one that does not fit.
                const bool shown = logic.Dispatch([&] { logic.Start({small_, bomb, small_}); });
                out += shown ? "shown" : "reported " + errors.reported;
                const kavelo::TNodeTree& tree = logic.Tree();
                out += "; " + std::to_string(tree.TopLevelCount()) + " file nodes";
                if (tree.TopLevelCount() == 2)
                    out += std::string("; the second ") + (tree.TopLevel(1)->Doc() ? "has" : "has no") +
                           " document";
                // The window goes on: a search runs over what was loaded. The text holds a
                // space, so it cannot match the random part of the file node's folder name.
                logic.SetFindText("ok (bool)");
                out += logic.Dispatch([&] { logic.Search(true); }) ? "; search ran" : "; search failed";
                if (tree.Selected())
                    out += " to " + std::string(tree.Selected()->Caption());
            }
            report(out);
            return 0;
        },
        120s, 256 * MiB));
    EXPECT_EQ(answer, "reported [Out of memory]; 2 file nodes; the second has no document; search ran to ok (bool) true");
}

TEST_F(OutOfMemory, TheToolsSayItAndExitWithStatus2)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    const std::string bomb = dir_.write("bomb.jsonz", reliability::zlibBomb(8 * 1024));
    const struct {
        const char* tool;
        std::vector<std::string> args;
        std::string said;
    } tools[] = {
        {"kavelo-tree", {bomb}, "Out of memory.\n"},
        {"orvane", {bomb}, "Error loading \"" + bomb + "\":\nOut of memory\n"},
        {"orvane", {small_, bomb, small_}, "Error loading \"" + bomb + "\":\nOut of memory\n"},
    };
    for (const auto& t : tools) {
        SCOPED_TRACE(t.tool);
        const std::string program = toolProgram(t.tool);
        if (!std::filesystem::exists(program))
            GTEST_SKIP() << program << " is not built";
        const ChildResult r = reliability::runProgram(program, t.args, 120s, 256 * MiB);
        EXPECT_TRUE(r.exited) << describe(r);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.report, t.said);
    }
}

// Wherever memory runs out in a tool, it ends there: the message once, status 2, never a
// signal. Tried at a ladder of limits on work that needs far more memory than its input: every
// node of a wide file expanded, the same file pretty-printed.
TEST_F(OutOfMemory, TheToolsEndAtTheFirstFailureAtEveryLimit)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    std::string wide = "{";
    for (int i = 0; i < 200000; ++i)
        wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":[1,{\"a\":\"b\"},3]";
    wide += "}";
    const std::string name = dir_.write("wide.json", wide);
    const struct {
        const char* tool;
        std::vector<std::string> args;
        std::string said;
    } runs[] = {
        {"kavelo-tree", {"--all", name}, "Out of memory.\n"},
        {"kavelo-tree", {"--find=zzz", name}, "Out of memory.\n"},
        {"orvane", {"--indent=32", name, name}, "Error loading \"" + name + "\":\nOut of memory\n"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.tool) + " " + run.args[0]);
        int ranOut = 0;
        for (size_t limit = 1 * MiB; limit <= 320 * MiB; limit += 32 * MiB) {
            SCOPED_TRACE(std::to_string(limit / MiB) + " MiB");
            const ChildResult r = reliability::runProgram(toolProgram(run.tool), run.args, 120s, limit);
            ASSERT_TRUE(r.exited) << describe(r);
            if (r.exitCode == 0) {
                EXPECT_EQ(r.report, "");
            } else {
                EXPECT_EQ(r.exitCode, 2);
                EXPECT_EQ(r.report, run.said);
                ++ranOut;
            }
        }
        EXPECT_GT(ranOut, 0) << "no limit was low enough";
    }
}

// The document of an array file loaded on `threads` threads under a limit, as its size and a
// hash of its text, or what went wrong.
std::string loadOnThreads(const std::string& name, unsigned threads, size_t headroom)
{
    return describe(reliability::runInChild(
        [&](const Reporter& report) {
            try {
                orvane::ParseOptions options;
                options.threads = threads;
                orvane::LoadResult r = orvane::LoadFile(name, options);
                const std::u16string text = r.document->ToString();
                report("loaded " + std::to_string(text.size()) + " units, hash " +
                       std::to_string(std::hash<std::u16string>()(text)));
            } catch (const orvane::platform::EOutOfMemory& e) {
                report(std::string("EOutOfMemory: ") + e.what());
            }
            return 0;
        },
        120s, headroom));
}

// A file that loads on one thread under a limit loads on several under the same limit, every
// time: workers start only where their memory can be had, and when memory runs out all the same,
// the text is parsed again on the calling thread. So for an array and for a root object, whose
// members are parsed in runs too.
class OutOfMemoryOnThreads : public OutOfMemory, public ::testing::WithParamInterface<bool> {};

TEST_P(OutOfMemoryOnThreads, AFileThatLoadsOnOneThreadLoadsOnSeveralUnderTheSameLimit)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    const bool array = GetParam();
    std::string records = array ? "[" : "{";
    for (int i = 0; records.size() < 10 * MiB; ++i)
        records += std::string(i ? "," : "") + (array ? "" : "\"k" + std::to_string(i) + "\":") + "{\"id\":" +
                   std::to_string(i) + ",\"name\":\"n" + std::to_string(i) + "\",\"tags\":[\"a\",\"b\"],\"v\":" +
                   std::to_string(i % 97) + ".5}";
    records += array ? "]" : "}";
    const std::string name = dir_.write("records.json", records);
    const std::string expected = loadOnThreads(name, 1, 0);
    ASSERT_EQ(expected.rfind("loaded ", 0), 0u) << expected;
    // The lowest limit of a ladder under which it loads on one thread.
    size_t limit = 0;
    for (size_t headroom = 32 * MiB; headroom <= 1024 * MiB && !limit; headroom += 16 * MiB)
        if (loadOnThreads(name, 1, headroom) == expected)
            limit = headroom;
    ASSERT_NE(limit, 0u) << "it never loaded on one thread";
    for (size_t headroom : {limit, limit + 64 * MiB, limit + 512 * MiB}) {
        for (unsigned threads : {0u, 4u, 16u}) {
            for (int round = 0; round < 3; ++round)
                EXPECT_EQ(loadOnThreads(name, threads, headroom), expected)
                    << threads << " threads, " << headroom / MiB << " MiB, round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ArrayAndRootObject, OutOfMemoryOnThreads, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Array" : "RootObject"; });

// A file of many strings, copied into the record as the file is loaded while the pages behind the
// parse are given back (and read again from the file when the text is parsed again after memory
// ran out): at every limit of a ladder, on one thread and on several, the load ends with the whole
// document or with out of memory.
TEST_F(OutOfMemory, StringsCopiedIntoTheRecordEndWithTheDocumentOrOutOfMemoryAtEveryLimit)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    std::string text = "[";
    for (int i = 0; text.size() < 12 * MiB; ++i)
        text += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"text\":\"" +
                std::string(150, char('a' + i % 26)) + std::to_string(i) + "\",\"note\":\"line\\n" +
                std::to_string(i % 7) + "\"}";
    text += "]";
    const std::string name = dir_.write("strings.json", text);
    text.clear();
    text.shrink_to_fit();
    const std::string expected = loadOnThreads(name, 1, 0);
    ASSERT_EQ(expected.rfind("loaded ", 0), 0u) << expected;
    int ranOut = 0;
    int loaded = 0;
    for (size_t headroom = 16 * MiB; headroom <= 256 * MiB; headroom += 16 * MiB) {
        for (unsigned threads : {1u, 8u}) {
            const std::string got = loadOnThreads(name, threads, headroom);
            if (got == expected) {
                ++loaded;
            } else {
                EXPECT_EQ(got, "EOutOfMemory: Out of memory") << threads << " threads, " << headroom / MiB << " MiB";
                ++ranOut;
            }
        }
    }
    EXPECT_GT(ranOut, 0) << "no limit was low enough";
    EXPECT_GT(loaded, 0) << "no limit was high enough";
}

// A records file loaded on one thread and written as UTF-8 on `threads` under a limit, as the
// size and a hash of the text, or what went wrong.
std::string writeOnThreads(const std::string& name, unsigned threads, size_t headroom)
{
    return describe(reliability::runInChild(
        [&](const Reporter& report) {
            struct Hash final : orvane::IJSONSink {
                uint64_t digest = 1469598103934665603ull;
                size_t bytes = 0;
                void Write(const char* p, size_t n) override
                {
                    bytes += n;
                    for (size_t i = 0; i < n; ++i)
                        digest = (digest ^ uint8_t(p[i])) * 1099511628211ull;
                }
            } sink;
            try {
                orvane::ParseOptions parse;
                parse.threads = 1;
                orvane::LoadResult r = orvane::LoadFile(name, parse);
                orvane::WriteOptions write;
                write.threads = threads;
                orvane::WriteUtf8(*r.document, sink, write);
                report("written " + std::to_string(sink.bytes) + " bytes, hash " + std::to_string(sink.digest));
            } catch (const orvane::platform::EOutOfMemory& e) {
                report(std::string("EOutOfMemory: ") + e.what());
            }
            return 0;
        },
        120s, headroom));
}

// The UTF-8 writer on several threads under a limit: the text of one thread or "Out of memory",
// and wherever one thread writes it, several do (workers start only where their memory can be
// had, and a run whose buffer cannot grow is written by the calling thread).
TEST_F(OutOfMemory, ADocumentThatWritesOnOneThreadWritesOnSeveralUnderTheSameLimit)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    std::string records = "[";
    for (int i = 0; records.size() < 12 * MiB; ++i)
        records += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"name\":\"n" + std::to_string(i) +
                   "\",\"tags\":[\"a\",\"b\"],\"v\":" + std::to_string(i % 97) + ".5}";
    records += "]";
    const std::string name = dir_.write("records.json", records);
    const std::string expected = writeOnThreads(name, 1, 0);
    ASSERT_EQ(expected.rfind("written ", 0), 0u) << expected;
    size_t limit = 0;
    int ranOut = 0;
    for (size_t headroom = 16 * MiB; headroom <= 512 * MiB && !limit; headroom += 16 * MiB) {
        const std::string one = writeOnThreads(name, 1, headroom);
        if (one == expected)
            limit = headroom;
        else
            EXPECT_EQ(one, "EOutOfMemory: Out of memory");
        const std::string several = writeOnThreads(name, 16, headroom);
        if (several != expected) {
            EXPECT_EQ(several, "EOutOfMemory: Out of memory") << headroom / MiB << " MiB";
            ++ranOut;
        }
    }
    ASSERT_NE(limit, 0u) << "it never wrote on one thread";
    EXPECT_GT(ranOut, 0) << "no limit was low enough";
    for (size_t headroom : {limit, limit + 32 * MiB, limit + 256 * MiB})
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(writeOnThreads(name, 16, headroom), expected) << headroom / MiB << " MiB, round " << round;
}

// An array of a great many small arrays, loaded on several threads by the tool at a ladder of
// limits, again and again: the tool ends with its whole output or with "Out of memory" and
// status 2, never through a signal (workers once registered thread-local destructors, and glibc
// ends the process when such a registration finds no memory).
TEST_F(OutOfMemory, ArraysLoadedOnSeveralThreadsEndWithTheirOutputOrOutOfMemoryAtEveryLimit)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    std::string arrays = "[";
    for (int i = 0; arrays.size() < 9 * MiB; ++i)
        arrays += i ? ",[1]" : "[1]";
    arrays += "]";
    const std::string name = dir_.write("arrays.json", arrays);
    int ranOut = 0;
    int loaded = 0;
    for (size_t limit = 32 * MiB; limit <= 288 * MiB; limit += 32 * MiB) {
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(std::to_string(limit / MiB) + " MiB, round " + std::to_string(round));
            const ChildResult r = reliability::runProgram(toolProgram("orvane"), {"--threads=16", name}, 120s, limit);
            ASSERT_TRUE(r.exited) << describe(r);
            if (r.exitCode == 0) {
                EXPECT_EQ(r.report, "");
                ++loaded;
            } else {
                EXPECT_EQ(r.exitCode, 2);
                EXPECT_EQ(r.report, "Error loading \"" + name + "\":\nOut of memory\n");
                ++ranOut;
            }
        }
    }
    EXPECT_GT(ranOut, 0) << "no limit was low enough";
    EXPECT_GT(loaded, 0) << "no limit was high enough";
}

// Keypad * over records read straight from their flat record: each wide (more children than the
// rows the tree walks over, so their places are kept), nested deeper than the containers whose
// places the tree keeps at once, with long strings split into parts. Memory runs out at each of
// a sweep of limits somewhere on that walk (the places kept, a string's narrow text, the nodes):
// every run must end with the expansion done or "Out of memory" reported, never the process's
// end, and with the limit lifted a second keypad * shows every row as a run without limit does.
std::string wideDeepRecords()
{
    std::string inner = "0";
    for (int depth = 0; depth < 24; ++depth) {
        std::string level = "[";
        for (int i = 0; i < 20; ++i)
            level += std::to_string(depth * 100 + i) + ",";
        inner = level + inner + "]";
    }
    std::string text = "[";
    for (int r = 0; r < 150; ++r) {
        // One string of megabytes, in four parts.
        std::string parts;
        for (int k = 0; r == 0 && k < 4; ++k)
            parts += "part " + std::to_string(k) + std::string(800 * 1024, 'p') + "\\n";
        text += (r ? ",{\"id\":" : "{\"id\":") + std::to_string(r) + ",\"text\":\"" + parts + "\",\"deep\":" + inner + "}";
    }
    return text + "]";
}

// What keypad * on the file's node shows: the rows and a digest of their captions.
std::string shownAfterStar(kavelo::TfrmKaveloLogic& logic, std::string& answer)
{
    kavelo::TNodeTree& tree = logic.Tree();
    answer += logic.Dispatch([&] { logic.ExpandSubtree(tree.TopLevel(0)); }) ? "expanded" : "failed";
    size_t rows = 0;
    uint64_t digest = 1469598103934665603ull;
    for (kavelo::ShownNodeWalk w(tree); w.Node(); w.Next(), ++rows)
        for (char c : w.Node()->Caption() + "\n")
            digest = (digest ^ uint8_t(c)) * 1099511628211ull;
    return "; " + std::to_string(rows) + " rows, digest " + std::to_string(digest);
}

TEST_F(OutOfMemory, KeypadStarOverAWideDeepRecordEndsWithTheExpansionOrTheErrorAtEveryLimit)
{
    if (reliability::kAddressSanitizer)
        GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
    const std::string name = dir_.write("wide_deep.json", wideDeepRecords());
    // Keypad * on the file's node under `headroom` bytes of address space more than the loaded
    // file took (none: no limit), then a second one without limit: "<first>; then <second>",
    // and how far the first one grew the address space.
    auto run = [&](size_t headroom, size_t* grew = nullptr) {
        const std::string answer = describe(reliability::runInChild(
            [&](const Reporter& report) {
                CountingBox box;
                kavelo::NoClipboard clipboard;
                kavelo::NoWaitCursor cursor;
                Errors errors;
                kavelo::TfrmKaveloLogic logic(box, clipboard, cursor, errors);
                if (!logic.Dispatch([&] { logic.Start({name}); }) || logic.Tree().TopLevelCount() != 1) {
                    report("not loaded: " + errors.reported);
                    return 0;
                }
                struct rlimit before {};
                ::getrlimit(RLIMIT_AS, &before);
                const size_t mapped = reliability::mappedBytes();
                if (headroom) {
                    const struct rlimit rl = {rlim_t(mapped + headroom), before.rlim_max};
                    ::setrlimit(RLIMIT_AS, &rl);
                }
                const bool expanded = logic.Dispatch([&] { logic.ExpandSubtree(logic.Tree().TopLevel(0)); });
                const size_t growth = reliability::mappedBytes() - mapped;
                ::setrlimit(RLIMIT_AS, &before);
                std::string out = std::to_string(growth) + " " + (expanded ? "expanded" : errors.reported) + "; then ";
                out += shownAfterStar(logic, out);
                report(out);
                return 0;
            },
            120s));
        const size_t space = answer.find(' ');
        if (grew)
            *grew = std::strtoull(answer.c_str(), nullptr, 10);
        const bool measured = !answer.empty() && answer[0] >= '0' && answer[0] <= '9' && space != std::string::npos;
        return measured ? answer.substr(space + 1) : answer;
    };
    size_t whole = 0;
    const std::string unlimited = run(0, &whole);
    ASSERT_EQ(unlimited.substr(0, 25), "expanded; then expanded; ") << unlimited;
    const std::string rows = unlimited.substr(23);
    // Limits across all the expansion takes, about 1 MiB apart.
    int ranOut = 0, expanded = 0;
    const size_t step = std::max<size_t>(whole / 48, 64 * 1024);
    for (size_t headroom = step; headroom <= whole + 4 * step; headroom += step) {
        const std::string answer = run(headroom);
        if (answer == "[Out of memory]; then expanded" + rows) {
            ++ranOut;
        } else {
            EXPECT_EQ(answer, "expanded; then expanded" + rows) << headroom << " bytes of headroom";
            ++expanded;
        }
    }
    EXPECT_GT(ranOut, 0) << "no limit was low enough";
    EXPECT_GT(expanded, 0) << "no limit was high enough";
}

TEST_F(OutOfMemory, TheZlibBombIsAValidStream)
{
    // The maker itself, on a size that inflates comfortably: 3 MiB of "x", check included.
    const std::string name = dir_.write("three.jsonz", reliability::zlibBomb(3, 'x'));
    std::string content;
    ASSERT_NO_THROW(content = kavelo::ReadFileContent(name));
    EXPECT_EQ(content, std::string(3 * MiB, 'x'));
}

} // namespace
