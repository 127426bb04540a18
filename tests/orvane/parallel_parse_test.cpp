// Loading an array text on several threads: the runs of elements parsed on worker threads are
// taken when they follow on, and the document, the error (reason, message, position, byte offset)
// and the count of live objects are those of a parse on one thread, wherever the guesses of item
// boundaries fall: inside strings, words, Pascal strings, nested containers, or on an error. The
// same for the flat record made in runs, of an array's elements or a root object's members: the
// record is the one made on one thread, word for word.
#include "fuzz/document_dump.h"
#include "fuzz/record_dump.h"
#include "orvane/flat_record.h"
#include "orvane/load.h"
#include "orvane/parallel_parse.h"
#include "orvane/store.h"

#include "orvane/platform/codepage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// What a load leaves behind, as two strings: the dump of its document and a line for its error,
// empty when the load reported none. Loads are compared through these strings alone, so a
// difference that the dump does not show goes unnoticed.
struct Outcome {
    std::string document;
    std::string error;
};

bool operator==(const Outcome& a, const Outcome& b) { return a.document == b.document && a.error == b.error; }

// gtest prints a failed comparison through this operator. The dump is cut after 300 bytes, so two
// outcomes that differ only further on print alike and still compare unequal.
std::ostream& operator<<(std::ostream& os, const Outcome& o)
{
    return os << o.error << " | " << o.document.substr(0, 300);
}

// The load is passed as a callable and run inside the try block, so that an exception it raises
// becomes part of the outcome. Work done before the call, outside the callable, would not be
// covered.
template <class Load>
Outcome outcome(Load&& loadIt)
{
    Outcome o;
    try {
        orvane::LoadResult r = loadIt();
        // The dump is taken with or without an error, so the partial document of a failed load is
        // compared as well.
        o.document = fuzz::dump(r.document.get());
        // An error that has no byte offset is written with 18446744073709551615, all bits set,
        // which keeps it apart from an error at byte 0.
        if (r.error)
            o.error = std::to_string(int(r.error->reason())) + " at " + std::to_string(r.error->position()) + " byte " +
                      std::to_string(r.error->byteOffset().value_or(~uint64_t(0))) + ": " + r.error->message();
    } catch (const orvane::platform::EConvertError& e) {
        // A conversion error arrives as an exception and not in the result, so the document string
        // stays empty. The prefix keeps it from comparing equal to a parse error, whose line
        // begins with the number of its reason.
        o.error = "convert: " + e.message();
    }
    return o;
}

Outcome load(const std::string& bytes)
{
    // No options are passed, so the threshold and the thread count are those last given to
    // SetParallelParse. That is how expectSameOnAllThreads changes the number of threads without
    // changing this call.
    return outcome([&] { return orvane::LoadBytes(bytes); });
}

// The decoded text of the bytes, given to LoadText.
Outcome loadText(const std::string& bytes)
{
    // The decoding stands inside the lambda, so bytes that cannot be converted give an outcome to
    // compare instead of ending the test.
    return outcome([&] { return orvane::LoadText(orvane::DecodeText(bytes)); });
}

// The settings these tests change belong to the whole process and not to one document. TearDown
// therefore sets each of them to a fixed value, also after a failed ASSERT; otherwise the next
// test would parse with the thread count, array form or code page of the last one.
class ParallelParseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before the test body makes a document, and compared after the body's locals are
        // destroyed. Only the difference counts, so objects already alive at this point do no
        // harm.
        live_ = orvane::LiveObjectCount();
        // The parse waits for its workers, so the number of runs taken does not depend on how soon
        // a thread gets to start. The tests that expect an exact count of runs rely on this.
        orvane::AwaitParallelRuns(true);
    }
    void TearDown() override
    {
        orvane::AwaitParallelRuns(false);
        orvane::SetParallelParse(size_t(8) << 20);
        orvane::SetDefaultArraysAsObjects(false);
        orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
        EXPECT_EQ(orvane::LiveObjectCount(), live_) << "objects made on the workers are counted where they are freed";
    }
    // The outcome of loading bytes on one thread, then on 2 to 9 (or those given), each the same.
    static void expectSameOnAllThreads(const std::string& what, const std::string& bytes,
                                       const std::vector<unsigned>& counts = {2, 3, 4, 5, 6, 7, 8, 9})
    {
        // No text reaches a threshold of SIZE_MAX, so these two loads stay on one thread and serve
        // as the reference. They must come before the loop, which lowers the threshold.
        orvane::SetParallelParse(SIZE_MAX);
        const Outcome serial = load(bytes);
        const Outcome serialText = loadText(bytes);
        for (unsigned threads : counts) {
            // A threshold of 0 is met by a text of any length; without it these short texts would
            // all be parsed on one thread and the comparison would prove nothing.
            orvane::SetParallelParse(0, threads);
            EXPECT_EQ(load(bytes), serial) << what << ", " << threads << " threads";
            EXPECT_EQ(loadText(bytes), serialText) << what << ", " << threads << " threads, decoded text";
        }
        orvane::SetParallelParse(SIZE_MAX);
    }

private:
    int64_t live_ = 0;
};

// An array of n elements, each made from a printf format that receives the element's index as its
// one argument: n = 3 with "%d" gives [0,1,2]. A percent sign meant literally has to be doubled in
// the shape, and an element longer than 511 bytes is cut by snprintf. The "}" that a wrapped parse
// expects after the array is left to the caller.
std::string records(int n, const char* shape)
{
    std::string s = "[";
    char buf[512];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, shape, i);
        s += (i ? "," : "");
        s += buf;
    }
    return s + "]";
}

// Its strings hold the characters that separate items: "a, b]" and "y,z" have commas and a
// bracket, and the value of q is },{ which looks like the gap between two objects to a scan that
// has the quotes the wrong way round.
const char* const kRecord = "{\"id\":%d,\"name\":\"a, b]\",\"tags\":[\"x\",\"y,z\"],\"o\":{\"k\":[1,{\"q\":\"},{\"}]}}";

struct TextCase {
    const char* what;
    std::string text;
};

// Array texts, well formed and not, that put commas, brackets and quotes where a guess at an item
// boundary can go wrong. No expected result is stored with them: the callers compare a parse in
// runs with a serial one, so a new case needs only a name and a text.
std::vector<TextCase> hostileTexts()
{
    auto repeat = [](const std::string& element, int n) {
        std::string s = "[";
        for (int i = 0; i < n; ++i)
            s += (i ? "," : "") + element;
        return s + "]";
    };
    // Sixty small integers that keep the unlike numbers of the element type cases apart, so that
    // they can fall into different runs. 3000000000 is past 2147483647, the largest signed 32-bit
    // value, and 1.5 is no integer; both orders are tried.
    std::string ones;
    for (int i = 0; i < 60; ++i)
        ones += ",1";
    // Several texts go on after their first closing bracket: the string of "integers, then one
    // string" follows the closed array, and the empty objects and empty arrays are two arrays with
    // nothing between them. In the malformed forms, C3 and E2 82 lack the continuation bytes that
    // UTF-8 asks for, and FF occurs in no UTF-8 text.
    return {
        {"records with separators inside their strings", records(60, kRecord)},
        {"records one a line", records(60, "\n  {\"id\": %d, \"v\": [1, 2.5, \"s\"]}\n")},
        {"blanks around the commas", records(60, " {\"id\" : %d } ")},
        {"numbers", records(200, "%d")},
        {"numbers whose element type depends on order", "[1.5" + ones + ",3000000000" + ones + "]"},
        {"the other order", "[3000000000" + ones + ",1.5" + ones + "]"},
        {"integers, then one string", records(80, "%d") + ",\"s\"]"},
        {"strings with escaped quotes and brackets", records(50, "\"\\\\\\\",]\\u005d,%d\"")},
        {"Pascal strings with commas and brackets", repeat("'a,''b]'#44#$5D", 50)},
        {"Pascal strings that look like the end of a key", repeat("'\":1,2,3'", 60)},
        {"the same inside objects", repeat("{\"k\":'\":1,[2],3',\"m\":[1,2]}", 60)},
        {"words that look like the end of a key", repeat("a\":1 b", 60)},
        {"a quote in a Pascal string, then brackets in a string: guesses that parse",
         repeat("{\"k\":1},'x\"',[1,2],\"y]], z\"", 40)},
        {"bare words with commas and brackets around", records(50, "w%d, x]y")},
        {"comment-like words", repeat("/*c,d*/1", 40)},
        {"empty objects and arrays", repeat("{}", 40) + repeat("[]", 40)},
        {"nested arrays", repeat("[[[[[[[[[[1,2],[3]]]]]]]]]]", 30)},
        {"nested objects", repeat("{\"a\":{\"b\":{\"c\":{\"d\":[{\"e\":1}]}}}}", 30)},
        {"keys repeated inside elements", repeat("{\"a\":1,\"a\":{\"x\":1},\"a\":{\"y\":2}}", 40)},
        {"missing commas", records(60, "%d ")},
        {"semicolons", "[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20]"},
        {"empty values between commas", "[1,2,,3,,,4,5,6,7,8,9,10,11,12,13,14]"},
        {"a trailing comma", records(40, "%d").insert(records(40, "%d").size() - 1, ",")},
        {"a second array after the first", records(40, "%d") + ",[1,2,3]"},
        {"an object after the array", records(40, "%d") + ",x:{\"a\":[1,2,3,4,5,6,7,8,9]}"},
        {"the array not closed", records(40, kRecord).substr(0, 700)},
        {"data after the array", records(40, "%d") + "]"},
        {"an unterminated string at the end", records(40, "%d").substr(0, 100) + ",\"abc,def,ghi"},
        {"two-byte and four-byte forms", repeat("\"\xC3\xA9,\xE2\x82\xAC,\xF0\x9F\x98\x80]\"", 40)},
        {"malformed forms", repeat("\"\xC3,\xFF,\xE2\x82]\"", 40)},
        {"deep nesting across the runs", "[" + std::string(3000, '[') + std::string(3000, ']') + ",1,2,3]"},
    };
}

// Root objects whose members go to runs: keys repeated, one through the code page, objects that
// merge, lenient forms, and guesses that fall inside strings, keys and nested values.
std::vector<TextCase> hostileRootObjects()
{
    // Builds a root object from a callable that gets the member's index as text and returns the
    // whole member, key and separator included. The braces are added here, so the cases without
    // them have to cut them off again.
    auto members = [](int n, auto&& member) {
        std::string s = "{";
        for (int i = 0; i < n; ++i)
            s += (i ? "," : "") + member(std::to_string(i));
        return s + "}";
    };
    // The numbers 0 to 299 as one array. As the value of a member it is much longer than the
    // members beside it, so chunk ends can fall inside it, where its commas separate elements and
    // not members.
    std::string big = "[0";
    for (int i = 1; i < 300; ++i)
        big += "," + std::to_string(i);
    big += "]";
    // Within this function the name means this string and hides the function of the same name
    // above.
    const std::string records =
        members(60, [](const std::string& i) { return "\"k" + i + "\":{\"id\":" + i + ",\"name\":\"a, b]\",\"o\":{\"q\":\"},{\"}}"; });
    // With keys taken modulo 7, the 200 members share k0 to k6, and the values that remain are the
    // last ones, 193 to 199: k4 ends with 193 and k3 with 199. In the code page case, the byte E9
    // is the letter é in Windows-1252 but an incomplete form in UTF-8, while C3 A9 is that letter
    // only in UTF-8, so which keys are the same depends on the page. Taking one byte off the
    // records opens the root; taking two also opens its last member.
    return {
        {"records under keys", records},
        {"keys repeated, the last value kept in the order of the first", members(200, [](const std::string& i) {
             return "\"k" + std::to_string(std::stoi(i) % 7) + "\":" + i;
         })},
        {"objects under one key, merged", members(120, [](const std::string& i) {
             return "\"a\":{\"x" + i + "\":" + i + ",\"y\":[" + i + "]}";
         })},
        {"an object, then a scalar, then an object under one key", members(90, [](const std::string& i) {
             const int k = std::stoi(i) % 3;
             return k == 1 ? "\"a\":" + i : "\"a\":{\"n" + i + "\":1}";
         })},
        {"keys that are one through the code page", members(120, [](const std::string& i) {
             static const char* const keys[] = {"\"\\u00e9\"", "\"\xE9\"", "\"\xC3\xA9\"", "\"\\u4e00\"", "\"?\"", "'\xE9'"};
             return std::string(keys[std::stoi(i) % 6]) + ":" + i;
         })},
        {"no braces, bare keys and other separators", members(150, [](const std::string& i) {
             return "k" + i + (std::stoi(i) % 2 ? "=" : ":=") + i;
         }).substr(1).insert(0, " ")},
        {"semicolons and no separators", members(150, [](const std::string& i) {
             return "k" + i + ":" + i + (std::stoi(i) % 2 ? ";" : " ");
         })},
        {"Pascal keys with commas", members(100, [](const std::string& i) { return "'k,'#44'" + i + "':" + i; })},
        {"values that look like the end of a key", members(100, [](const std::string& i) {
             return "\"v" + i + "\":\"\\\":1,\",\"w" + i + "\":'\":2,'";
         })},
        {"blank lines around the members", members(100, [](const std::string& i) { return "\n  \"k" + i + "\" : [ " + i + " ] \n"; })},
        {"members without values", members(100, [](const std::string& i) { return "\"k" + i + "\":"; })},
        {"a big array among the members", "{\"a\":1,\"big\":" + big + ",\"b\":" + big + ",\"c\":3}"},
        {"data after the root", records + " x"},
        {"the root not closed", records.substr(0, records.size() - 1)},
        {"an object not closed", records.substr(0, records.size() - 2)},
        {"a bracket closing the root", records.substr(0, records.size() - 1) + "]"},
        {"an error in a late member", records.substr(0, records.size() - 1) + ",\"e\":\"\\q\"}"},
        {"blanks, then an array", "  " + big},
        {"a text cut inside a string", records.substr(0, records.size() / 2) + "\"abc,def"},
    };
}

using fuzz::recordOf;

TEST_F(ParallelParseTest, HostileRootObjectsGiveTheSameDocumentOnAnyNumberOfThreads)
{
    // Both pages are needed because keys are compared through the code page: members that merge
    // under one page stay apart under the other.
    for (int cp : {orvane::platform::CP_WINDOWS_1252, orvane::platform::CP_UTF8}) {
        orvane::platform::setCodePage(cp);
        for (const TextCase& c : hostileRootObjects()) {
            const std::string what = std::string(c.what) + ", code page " + std::to_string(cp);
            // Thread counts from one worker to eight: under qemu each thread made costs memory.
            expectSameOnAllThreads(what, c.text, {2, 4, 9});
            // The mark puts three bytes before the text. The outcome holds the error's byte
            // offset, so a run that counted from another place than the serial parse would show
            // here.
            expectSameOnAllThreads(what + ", after a byte-order mark", "\xEF\xBB\xBF" + c.text, {2, 4, 9});
        }
    }
}

// The record made in runs against the one made on one thread, from bytes in the code page and in
// UTF-8 and from UTF-16 text: the same words, or the same refusal.
TEST_F(ParallelParseTest, FlatRecordsMadeInRunsAreTheSerialOnesWordForWord)
{
    std::vector<TextCase> cases = hostileTexts();
    for (TextCase& c : hostileRootObjects())
        cases.push_back(std::move(c));
    for (bool objects : {false, true}) {
        for (const TextCase& c : cases) {
            std::string text = c.text;
            // A text that starts with a bracket is parsed as the value of an object whose opening
            // is not in the text, so its closing brace is added here. The case that begins with
            // blanks and then an array does not pass this check and is parsed as it stands.
            const bool wrapped = text[0] == '[';
            if (wrapped)
                text += "}";
            // Decoded after the brace is added, so that the UTF-16 parse sees the same text as the
            // byte parses.
            std::u16string wide = orvane::DecodeText(text);
            orvane::ParseOptions options;
            options.arraysAsObjects = objects;
            for (unsigned threads : {2u, 4u, 9u}) {
                SCOPED_TRACE(std::string(c.what) + (objects ? ", array objects, " : ", ") + std::to_string(threads) +
                             " threads");
                // A copy that differs only in threshold and thread count. The array form must be
                // the same on both sides, or the records would differ for a reason that has
                // nothing to do with runs.
                orvane::ParseOptions inRuns = options;
                inRuns.parallelThreshold = 0;
                inRuns.threads = threads;
                for (auto encoding : {orvane::ByteEncoding::Cp1252, orvane::ByteEncoding::Utf8}) {
                    orvane::ComPtr<orvane::TOrvane> one = orvane::TOrvane::Create();
                    orvane::ComPtr<orvane::TOrvane> many = orvane::TOrvane::Create();
                    orvane::ParallelStats done;
                    // The two return values are compared with each other and not with true, since
                    // some of these texts may be refused. What matters is that both parses refuse
                    // the same ones.
                    EXPECT_EQ(orvane::ParseBytesFlatInParallel(*many, text, encoding, inRuns, wrapped, nullptr, &done),
                              orvane::ParseBytesFlat(*one, text, encoding, options, wrapped));
                    EXPECT_EQ(recordOf(*many), recordOf(*one));
                    // Shows that the text was in fact split. Were it parsed in one piece, the
                    // comparison above would hold without testing anything.
                    EXPECT_GE(done.chunks, 2u);
                }
                orvane::ComPtr<orvane::TOrvane> one = orvane::TOrvane::Create();
                orvane::ComPtr<orvane::TOrvane> many = orvane::TOrvane::Create();
                EXPECT_EQ(orvane::ParseTextFlatInParallel(*many, wide, inRuns, wrapped),
                          orvane::ParseTextFlat(*one, wide, options, wrapped));
                EXPECT_EQ(recordOf(*many), recordOf(*one)) << "UTF-16 text";
            }
        }
    }
}

TEST_F(ParallelParseTest, HostileArraysGiveTheSameDocumentOnAnyNumberOfThreads)
{
    for (int cp : {orvane::platform::CP_WINDOWS_1252, orvane::platform::CP_UTF8}) {
        orvane::platform::setCodePage(cp);
        for (bool objects : {false, true}) {
            orvane::SetDefaultArraysAsObjects(objects);
            for (const TextCase& c : hostileTexts()) {
                const std::string what = std::string(c.what) + (objects ? ", array objects" : "") + ", code page " +
                                         std::to_string(cp);
                expectSameOnAllThreads(what, c.text);
                expectSameOnAllThreads(what + ", after a byte-order mark", "\xEF\xBB\xBF" + c.text);
                // The byte-order mark of UTF-16LE, followed by each unit with its low byte first:
                // a bracket, 005B, becomes 5B 00. The text is decoded under the code page of the
                // outer loop, so its units can differ between the two pages.
                std::string utf16 = "\xFF\xFE";
                for (char16_t u : orvane::DecodeText(c.text)) {
                    utf16 += char(u & 0xFF);
                    utf16 += char(u >> 8);
                }
                expectSameOnAllThreads(what + ", UTF-16LE", utf16);
            }
        }
    }
}

TEST_F(ParallelParseTest, AnErrorInAnyElementIsTheSerialError)
{
    // Each entry takes the place of one element. Some do more than fail on the spot: "]" closes
    // the array early, and "[1}" closes a container with the wrong sign. The test asks only that
    // the outcome equals the serial one, not that it is an error.
    const std::vector<std::string> errors = {
        "\"\\q\"", "1.5-3", "$", "$G", "}", "]", "\"\\u12\"", "#123456", "[1}", "{\"a\":1]", "'a'#", "{\"a\":[1,2}",
    };
    for (const std::string& bad : errors) {
        // The steps of three put the bad element at 14 places, from 0, where nothing comes before
        // it, to 39, the last one.
        for (int k = 0; k < 40; k += 3) {
            std::string text = "[";
            char buf[256];
            for (int i = 0; i < 40; ++i) {
                std::snprintf(buf, sizeof buf, kRecord, i);
                text += (i ? "," : "") + (i == k ? bad : std::string(buf));
            }
            expectSameOnAllThreads(bad + " as element " + std::to_string(k), text + "]");
        }
    }
}

// A run that reaches the end of the text inside an element ends at no item boundary.
TEST_F(ParallelParseTest, ATextCutShortAnywhereIsTheSerialOne)
{
    const std::string text = records(30, kRecord);
    // With its comma, a record with a one-digit id takes 69 bytes, one short of a multiple of 7.
    // The cuts therefore fall one byte further on in each such record, and the first seven records
    // together are cut at every offset of their shape.
    for (size_t cut = 1; cut < text.size(); cut += 7)
        expectSameOnAllThreads("cut after " + std::to_string(cut) + " bytes", text.substr(0, cut));
}

// A second array of the root opens on a "," right after its "[": no item boundary, as the first
// element is still to come.
TEST_F(ParallelParseTest, ACommaOpeningALaterArrayIsNoBoundary)
{
    // For n = 1 the text is [1,1],[,2,2 and so on. Each further element moves the second opening
    // bracket two bytes along, so that over the loop it meets the chunk ends and the guesses in
    // many positions.
    for (int n = 1; n < 80; ++n) {
        std::string text = "[";
        for (int i = 0; i < n; ++i)
            text += "1,";
        text += "1],[";
        for (int i = 0; i < 100; ++i)
            text += ",2";
        expectSameOnAllThreads(std::to_string(n) + " elements before", text + "]");
    }
}

// The worker threads' runs are taken: with boundaries that are easy to guess, every one of them.
TEST_F(ParallelParseTest, EveryRunIsTakenWhenTheGuessesHold)
{
    const std::vector<TextCase> cases = {
        {"records", records(400, kRecord)},
        {"records one a line", records(400, "\n  {\"id\": %d, \"v\": [1, 2.5, \"s\"]}\n")},
        {"numbers", records(4000, "%d")},
        {"arrays", records(1000, "[%d,[2,3]]")},
    };
    for (const TextCase& c : cases) {
        for (unsigned threads : {2u, 3u, 8u, 15u}) {
            // The parse below is given default options and still follows this call: the count of
            // workers checked afterwards depends on it.
            orvane::SetParallelParse(0, threads);
            std::string text = c.text + "}";
            orvane::ComPtr<orvane::TOrvane> parallel = orvane::TOrvane::Create();
            const orvane::ParallelStats done =
                orvane::ParseBytesInParallel(*parallel, text, orvane::ByteEncoding::Cp1252, orvane::ParseOptions(), 0);
            // The calling thread parses too, so there is one worker fewer than there are threads.
            EXPECT_EQ(done.workers, threads - 1) << c.what << ", " << threads << " threads";
            // The calling thread begins at the start of the text, so the first chunk has no run of
            // its own. With C chunks there are C - 1 runs, and all of them must be taken.
            EXPECT_EQ(done.taken, done.chunks - 1) << c.what << ", " << threads << " threads";
            EXPECT_EQ(done.givenUp, 0u) << c.what << ", " << threads << " threads";
            EXPECT_EQ(done.wastedBytes, 0u) << c.what << ", " << threads << " threads";
            orvane::ComPtr<orvane::TOrvane> serial = orvane::TOrvane::Create();
            orvane::ParseBytes(*serial, text, orvane::ByteEncoding::Cp1252, orvane::ParseOptions(), true, 0);
            EXPECT_EQ(fuzz::dump(parallel.get()), fuzz::dump(serial.get())) << c.what << ", " << threads << " threads";
        }
    }
}

// The same for the flat record, of an array and of a root object.
TEST_F(ParallelParseTest, EveryRunOfAFlatRecordIsTakenWhenTheGuessesHold)
{
    // Members shaped like "k0":{"id":0,"v":[1,2.5,"s"]}. The closing brace is left off here
    // because the cases use the text both with and without it.
    std::string members = "{";
    for (int i = 0; i < 400; ++i)
        members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{\"id\":" + std::to_string(i) + ",\"v\":[1,2.5,\"s\"]}";
    const std::vector<TextCase> cases = {
        {"records", records(400, kRecord) + "}"},
        {"numbers", records(4000, "%d") + "}"},
        {"a root object", members + "}"},
        {"a root object without its closing brace", members},
    };
    for (const TextCase& c : cases) {
        const bool wrapped = c.text[0] == '[';
        for (unsigned threads : {2u, 3u, 8u, 15u}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            orvane::ParseOptions options;
            // Threshold and threads are set in the options of this one parse, so the process-wide
            // setting is left alone and the serial parse below can use default options.
            options.parallelThreshold = 0;
            options.threads = threads;
            orvane::ComPtr<orvane::TOrvane> parallel = orvane::TOrvane::Create();
            orvane::ParallelStats done;
            ASSERT_TRUE(orvane::ParseBytesFlatInParallel(*parallel, c.text, orvane::ByteEncoding::Cp1252, options, wrapped,
                                                         nullptr, &done));
            EXPECT_EQ(done.workers, threads - 1);
            EXPECT_EQ(done.taken, done.chunks - 1);
            EXPECT_EQ(done.givenUp, 0u);
            EXPECT_FALSE(done.retried);
            orvane::ComPtr<orvane::TOrvane> serial = orvane::TOrvane::Create();
            ASSERT_TRUE(orvane::ParseBytesFlat(*serial, c.text, orvane::ByteEncoding::Cp1252, orvane::ParseOptions(), wrapped));
            EXPECT_EQ(recordOf(*parallel), recordOf(*serial));
        }
    }
}

TEST_F(ParallelParseTest, NoRunsBelowTheThresholdOrIntoADocumentWithItems)
{
    const std::string text = records(400, kRecord) + "}";
    // One more than the length of the text: a single byte short of the threshold is enough to keep
    // the parse on one thread, which shows as no chunks at all.
    orvane::SetParallelParse(text.size() + 1, 4);
    orvane::ComPtr<orvane::TOrvane> small = orvane::TOrvane::Create();
    EXPECT_EQ(orvane::ParseBytesInParallel(*small, text, orvane::ByteEncoding::Cp1252, orvane::ParseOptions(), 0).chunks, 0u);
    // The threshold now equals the length and is met. That this second parse still makes no chunks
    // is due to the item already in the document.
    orvane::SetParallelParse(text.size(), 4);
    orvane::ComPtr<orvane::TOrvane> filled = orvane::TOrvane::Create();
    filled->SetItem(u"x", orvane::platform::Variant::fromI4(1));
    EXPECT_EQ(orvane::ParseBytesInParallel(*filled, text, orvane::ByteEncoding::Cp1252, orvane::ParseOptions(), 0).chunks, 0u);
    // The counterpart to the case above: same text and same setting, but an empty document, and
    // now there are runs. Without it, the two zeros could also come from runs never being made.
    orvane::ComPtr<orvane::TOrvane> fresh = orvane::TOrvane::Create();
    const orvane::ParallelStats done = orvane::ParseBytesInParallel(*fresh, text, orvane::ByteEncoding::Cp1252, orvane::ParseOptions(), 0);
    EXPECT_GE(done.chunks, 2u);
    EXPECT_EQ(done.taken, done.chunks - 1);
}

// Arrays whose every guessed boundary is wrong: strings that look like the end of a key followed
// by open containers, so that a run started at a guess goes ever deeper. The parse gives the runs
// up after a few and goes on by itself; what the workers parsed in vain is a few chunks, not the
// rest of the text each.
TEST_F(ParallelParseTest, GuessesThatAllFailCostAFewChunks)
{
    // Repeats the element until the text has at least the given number of bytes. The size test
    // leaves out the separator before the first element, when the text is only the bracket. The
    // result ends in "]}", ready for a wrapped parse.
    auto repeat = [](const std::string& element, size_t bytes) {
        std::string s = "[";
        while (s.size() < bytes)
            s += (s.size() > 1 ? ", " : "") + element;
        return s + "]}";
    };
    // Read from inside an element, the closing quote, the separator and the next opening quote
    // make up the string ", " and what follows is : [1, 2, { as if after a key. Each element
    // misread this way opens two containers and closes neither.
    const std::vector<TextCase> cases = {
        {"strings beginning with a colon", repeat("\": [1, 2, {\"", 1 << 20)},
        {"Pascal strings beginning with a colon", repeat("'\": [1, 2, {'", 1 << 20)},
    };
    for (const TextCase& c : cases) {
        orvane::ComPtr<orvane::TOrvane> serial = orvane::TOrvane::Create();
        orvane::ParseBytes(*serial, c.text, orvane::ByteEncoding::Cp1252, orvane::ParseOptions(), true, 0);
        // Without waiting, the parse may give a run up while a worker is still busy with it. The
        // document and the limits below have to hold in that case as well.
        for (bool await : {false, true}) {
            for (unsigned threads : {2u, 4u, 8u, 16u}) {
                SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads" +
                             (await ? ", waiting for the workers" : ""));
                orvane::AwaitParallelRuns(await);
                orvane::ParseOptions options;
                options.parallelThreshold = 0;
                options.threads = threads;
                orvane::ComPtr<orvane::TOrvane> parallel = orvane::TOrvane::Create();
                const orvane::ParallelStats done =
                    orvane::ParseBytesInParallel(*parallel, c.text, orvane::ByteEncoding::Cp1252, options, 0);
                EXPECT_EQ(fuzz::dump(parallel.get()), fuzz::dump(serial.get()));
                EXPECT_EQ(done.taken, 0u);
                EXPECT_LE(done.givenUp, 4u);
                // The chunks are a 64th of the text at 8 threads, a 16th at 2. A run ends where the
                // next one starts, which is guessed in the first part of the next chunk (here, all of
                // it): so a run given up covers at most two chunks.
                const size_t chunk = c.text.size() / (threads * 8);
                // A quarter of the text is 4 chunks at 2 threads, 8 at 4 threads and 16 at 8. From
                // 8 threads on the next check is the tighter one, as four runs of two chunks come
                // to 8 chunks.
                EXPECT_LE(done.wastedBytes, c.text.size() / 4);
                // The limit grows with the number of runs given up, so when there are none, no
                // byte may be counted as wasted. The 16 bytes for each run leave some room beyond
                // the rounded chunk size.
                EXPECT_LE(done.wastedBytes, done.givenUp * (2 * chunk + 16));
                // The flat record, of the array and of a root object holding it.
                for (bool wrapped : {true, false}) {
                    // The text already ends in "]}", so putting a brace and a key before it makes
                    // a complete root object: the final brace, which closes the wrapping in the
                    // one form, closes the root in the other.
                    const std::string text = wrapped ? c.text : "{\"a\":" + c.text;
                    orvane::ComPtr<orvane::TOrvane> one = orvane::TOrvane::Create();
                    orvane::ComPtr<orvane::TOrvane> many = orvane::TOrvane::Create();
                    orvane::ParallelStats flat;
                    ASSERT_TRUE(orvane::ParseBytesFlat(*one, text, orvane::ByteEncoding::Cp1252, orvane::ParseOptions(), wrapped));
                    ASSERT_TRUE(orvane::ParseBytesFlatInParallel(*many, text, orvane::ByteEncoding::Cp1252, options,
                                                                 wrapped, nullptr, &flat));
                    EXPECT_EQ(recordOf(*many), recordOf(*one));
                    EXPECT_EQ(flat.taken, 0u);
                    EXPECT_LE(flat.givenUp, 4u);
                    EXPECT_LE(flat.wastedBytes, flat.givenUp * (2 * (text.size() / (threads * 8)) + 16));
                }
            }
        }
    }
}

// A piece of a flat record: the items of its array or root object up to its end, the index past
// each container counted from the piece's first word, and an array's element types in order
// without repeats.
TEST_F(ParallelParseTest, AFlatRunIsAPieceOfTheRecord)
{
    using orvane::platform::VarType;
    const auto arrayOf = [](VarType t) { return VarType(orvane::platform::VT_ARRAY | t); };
    // The offsets start, stop and end count bytes of the text. A run starts on the comma before
    // its first item, not on the item, and end is again such a comma, a closing sign or the end of
    // the text.
    struct Case {
        const char* what;
        std::string text;
        bool wrapped;
        size_t start;
        size_t stop;
        size_t end;
        uint64_t items;
        bool closed;
        std::vector<VarType> types;
    };
    using namespace orvane::platform;
    // In the first text the commas stand at 2, 4, 6, 8 and 10. From 2 with a stop at 5, inside the
    // number 3, the run still reads that number and ends at 6 with two items. In the third, the
    // seven items after the first comma give five types: the second 2.5 and the second array of
    // integers add nothing. Members of a root object give no types.
    const std::vector<Case> cases = {
        {"a stop at a boundary", "[1,2,3,4,5,6]}", true, 2, 6, 6, 2, false, {VT_I2}},
        {"a stop inside a number", "[1,2,3,4,5,6]}", true, 2, 5, 6, 2, false, {VT_I2}},
        {"types in order, repeats left out", "[0,1,2.5,2.5,\"s\",[1],[2],{}]}", true, 2, SIZE_MAX, 27, 7, true,
         {VT_I2, VT_R8, VT_BSTR, arrayOf(VT_I2), VT_UNKNOWN}},
        {"a stop inside a nested array", "[1,[2,[3,4],5],6,7]}", true, 2, 8, 2, 0, false, {}},
        {"the text ending inside an element", "[1,2,[3,4", true, 2, SIZE_MAX, 4, 1, false, {VT_I2}},
        {"members up to the closing brace", "{\"a\":1,\"b\":[2],\"c\":3}", false, 6, SIZE_MAX, 20, 2, true, {}},
        {"members up to the end of a text without braces", "a=1,b=[2],c=3", false, 3, SIZE_MAX, 13, 2, false, {}},
    };
    for (const Case& c : cases) {
        orvane::ElementRun run;
        run.start = c.start;
        run.stop = c.stop;
        orvane::ParseFlatRun(std::string_view(c.text), orvane::ByteEncoding::Cp1252, orvane::ParseOptions(), c.wrapped, run);
        EXPECT_TRUE(run.finished) << c.what;
        EXPECT_EQ(run.end, c.end) << c.what;
        EXPECT_EQ(run.flat.items, c.items) << c.what;
        EXPECT_EQ(run.closed, c.closed) << c.what;
        EXPECT_EQ(run.flat.types, c.types) << c.what;
    }
    // The members "b":[2],"c":3 of a root object: key, array to word 4, element, key, value.
    orvane::ElementRun run;
    // The comma before "b", so the member "a" is not part of the piece.
    run.start = 6;
    run.stop = SIZE_MAX;
    orvane::ParseFlatRun(std::string_view("{\"a\":1,\"b\":[2],\"c\":3}"), orvane::ByteEncoding::Cp1252,
                         orvane::ParseOptions(), false, run);
    // Word 0 is the key "b", words 1 and 2 the array, word 3 its element 2, word 4 the key "c" and
    // word 5 the value 3. The array has a second word for the index past its end, which is why
    // word 2 holds 4.
    ASSERT_EQ(run.flat.wordCount, 6u);
    EXPECT_EQ(orvane::flat::tagOf(run.flat.words[0]), orvane::FlatTag::Key);
    EXPECT_EQ(orvane::flat::tagOf(run.flat.words[1]), orvane::FlatTag::Array);
    EXPECT_EQ(run.flat.words[2], 4u);
    EXPECT_EQ(orvane::flat::tagOf(run.flat.words[4]), orvane::FlatTag::Key);
}

// A run ends at the first item boundary at or past its stop; when it reaches the stop inside an
// element it ends at its last boundary before, and so it does at the end of the text; once
// cancelled it stops unfinished.
TEST_F(ParallelParseTest, ARunEndsAtItsStopOrItsLastBoundaryBeforeIt)
{
    struct Case {
        const char* what;
        std::string text; // wrapped, as the parse sees it
        size_t start;
        size_t stop;
        size_t end;
        size_t elements;
        bool closed;
    };
    const std::string flat = "[1,2,3,4,5,6]}";
    // Only the commas at 2, 14 and 16 separate elements of the outer array, which closes at 18.
    // Those at 5, 8 and 11 lie inside its second element and are no place for a run to end.
    const std::string nested = "[1,[2,[3,4],5],6,7]}";
    // With the stop at 8 the nested array is still open, so the run falls back to 2, where it
    // started, and has no elements. With the stop at 14 the array is complete and counts as one.
    // With the stop at 17 the comma at 16 comes too early, and the next boundary is the closing
    // bracket at 18.
    const std::vector<Case> cases = {
        {"a stop at a boundary", flat, 2, 6, 6, 2, false},
        {"a stop inside a number", flat, 2, 5, 6, 2, false},
        {"no stop: up to the closing bracket", flat, 2, SIZE_MAX, 12, 5, true},
        {"a stop inside a nested array", nested, 2, 8, 2, 0, false},
        {"a stop right after it", nested, 2, 14, 14, 1, false},
        {"a stop inside the last element: up to the closing bracket", nested, 14, 17, 18, 2, true},
        {"the text ending inside an element", "[1,2,[3,4", 2, SIZE_MAX, 4, 1, false},
    };
    for (const Case& c : cases) {
        orvane::ElementRun run;
        run.start = c.start;
        run.stop = c.stop;
        orvane::ParseElementRun(std::string_view(c.text), orvane::ByteEncoding::Cp1252, orvane::ParseOptions(), run);
        EXPECT_TRUE(run.finished) << c.what;
        EXPECT_EQ(run.end, c.end) << c.what;
        EXPECT_EQ(run.elements.size(), c.elements) << c.what;
        EXPECT_EQ(run.closed, c.closed) << c.what;
    }
    std::string many = "[0";
    for (int i = 1; i < 1000; ++i)
        many += "," + std::to_string(i);
    many += "]}";
    // Set before the run begins, so the result does not depend on timing. The run holds only a
    // pointer to the flag, which therefore has to live as long as the run is being parsed.
    std::atomic<bool> cancelled{true};
    orvane::ElementRun run;
    run.start = 2;
    run.stop = SIZE_MAX;
    run.cancel = &cancelled;
    orvane::ParseElementRun(std::string_view(many), orvane::ByteEncoding::Cp1252, orvane::ParseOptions(), run);
    EXPECT_FALSE(run.finished);
    // The text is 3892 bytes long. The limit lets the run parse some elements before it looks at
    // the flag, but not go through to the end.
    EXPECT_LT(run.end, size_t(1000)) << "stopped soon after it was cancelled";
}

TEST_F(ParallelParseTest, GuessesAreTheShallowestCommaAfterAKeyEnds)
{
    struct Case {
        const char* what;
        std::string text;
        size_t from;
        size_t expected;
    };
    // In the first text the commas at 6 and 13 lie inside the object, and the one at 17 is the
    // shallowest. In the second, the commas at 1 and 4 come before the end of the first key and do
    // not count; the brace at 20 then leads one level up, so 21 wins over 14. In the third, the
    // bracket at 7 takes the depth below that of the start, which makes 8 the shallowest. SIZE_MAX
    // means that there is no guess.
    const std::vector<Case> cases = {
        {"between two objects", "{\"a\":1,\"b\":[1,2]},{\"c\":3}", 0, 17},
        {"starting inside a string: the first key's end sets it right", "x,y\",\"k\":[1,2],\"m\":3},{\"n\":4}", 0, 21},
        {"no quotes: depth from the start", "1,[2,3]],[4]", 0, 8},
        {"the shallowest wins over the first", "[1,2],3", 0, 5},
        {"quotes but no key", "\"a\",\"b\"", 0, SIZE_MAX},
        {"no comma", "{\"a\":1}", 0, SIZE_MAX},
        {"from past the end", "[1,2]", 9, SIZE_MAX},
        {"the window ends the scan", "1 ,2", 0, 2},
    };
    for (const Case& c : cases) {
        // The window of 64 is longer than any of these texts, so here the scan ends with the text
        // and not with the window.
        EXPECT_EQ(orvane::ProposeBoundary(std::string_view(c.text), c.from, 64), c.expected) << c.what;
        // Widening one char at a time is enough because the texts are plain ASCII, and it keeps
        // the offsets the same in both forms.
        const std::u16string wide(c.text.begin(), c.text.end());
        EXPECT_EQ(orvane::ProposeBoundary(std::u16string_view(wide), c.from, 64), c.expected) << c.what << ", UTF-16";
    }
    // The comma stands at offset 2 and a window of 2 covers only offsets 0 and 1. The same text
    // gives a guess in the table above, where the window is longer.
    EXPECT_EQ(orvane::ProposeBoundary(std::string_view("1 ,2"), 0, 2), SIZE_MAX) << "a window too short";
}

} // namespace
