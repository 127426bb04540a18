// A million levels of nesting, in every form the library holds: nested documents, variant arrays,
// array objects, and arrays and objects in turn. Parsing, writing, reading down to the bottom,
// clearing, reparsing and freeing must all work without running out of call stack, since any of
// them done by recursion would overflow it long before the bottom.
#include "orvane/orvane.h"
#include "orvane/platform/errors.h"

#include "support/expect_error.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using orvane::IOrvane;
using orvane::platform::ComPtr;
using orvane::platform::Variant;

constexpr int kDepth = 1'000'000;

struct Shape {
    const char* name;
    std::u16string open;  // one level, repeated kDepth times
    std::u16string close;
    bool arraysAsObjects;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

const Shape kShapes[] = {
    {"objects", u"{\"a\":", u"}", false},
    {"arrays", u"[", u"]", false},
    {"array objects", u"[", u"]", true},
    {"arrays and objects in turn", u"[{\"a\":", u"}]", false},
    {"array objects and objects in turn", u"[{\"a\":", u"}]", true},
};

// The compact text of kDepth levels of a shape around the value 1, as the writer gives it: the
// root object holds the outermost level under "a" (for objects, the root is the first level).
std::u16string deepText(const Shape& s)
{
    std::u16string text;
    const bool objects = s.open == u"{\"a\":";
    text.reserve((s.open.size() + s.close.size()) * kDepth + 16);
    if (!objects)
        text += u"{\"a\":";
    for (int i = 0; i < kDepth; ++i)
        text += s.open;
    text += u"1";
    for (int i = 0; i < kDepth; ++i)
        text += s.close;
    if (!objects)
        text += u"}";
    return text;
}

ComPtr<IOrvane> newDocument(bool arraysAsObjects)
{
    orvane::SetDefaultArraysAsObjects(arraysAsObjects);
    ComPtr<IOrvane> doc = orvane::NewDocument();
    orvane::SetDefaultArraysAsObjects(false);
    return doc;
}

// Reads down from doc's item "a" through every level, one value at a time, and returns the
// number of containers passed and the value at the bottom.
std::pair<int, Variant> walkDown(IOrvane* doc)
{
    int levels = 0;
    Variant v = doc->GetItem(u"a");
    for (;;) {
        if (v.isArray()) {
            if (v.array().count() != 1)
                break;
            v = v.array().get(0);
        } else if (v.vt() == orvane::platform::VT_UNKNOWN && v.unknown()) {
            if (auto d = orvane::platform::query<IOrvane>(v.unknown())) {
                v = d->GetItem(u"a");
            } else if (auto a = orvane::platform::query<orvane::IJSONArray>(v.unknown())) {
                if (a->Count() != 1)
                    break;
                v = a->GetItem(0);
            } else {
                break;
            }
        } else {
            break;
        }
        ++levels;
    }
    return {levels, v};
}

class DeepNesting : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override { live_ = orvane::LiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(orvane::LiveObjectCount(), live_) << "objects left alive"; }
    int64_t live_ = 0;
};

TEST_P(DeepNesting, ParsesWritesReadsAndFrees)
{
    const Shape& s = GetParam();
    const std::u16string text = deepText(s);
    ComPtr<IOrvane> doc = newDocument(s.arraysAsObjects);
    ASSERT_NO_THROW(doc->Parse(text));
    std::u16string written;
    ASSERT_NO_THROW(written = doc->ToString());
    EXPECT_TRUE(written == text) << "the written text differs from the parsed one";

    const auto [levels, bottom] = walkDown(doc.get());
    const bool objects = s.open == u"{\"a\":";
    const int containers = int(s.open.size() == 1 ? 1 : (objects ? 1 : 2));
    EXPECT_EQ(levels, kDepth * containers - (objects ? 1 : 0));
    EXPECT_EQ(bottom.vt(), orvane::platform::VT_I2);
    EXPECT_EQ(bottom.i2(), 1);

    // A copy of the outermost value shares or copies the whole depth; freeing it must not recurse.
    {
        Variant copy = doc->GetItem(u"a");
        (void)copy;
    }
    doc = nullptr; // frees a million levels
}

TEST_P(DeepNesting, ClearsAndReparsesIntoTheSameDocuments)
{
    const Shape& s = GetParam();
    const std::u16string text = deepText(s);
    ComPtr<IOrvane> doc = newDocument(s.arraysAsObjects);
    ASSERT_NO_THROW(doc->Parse(text));
    ASSERT_NO_THROW(doc->Clear());
    EXPECT_EQ(doc->GetItem(u"a").vt(), orvane::platform::VT_NULL);
    ASSERT_NO_THROW(doc->Parse(text));
    EXPECT_TRUE(doc->ToString() == text);
}

TEST_P(DeepNesting, AnUnclosedMillionLevelsIsReportedAndFreed)
{
    const Shape& s = GetParam();
    std::u16string text = deepText(s);
    text.resize(text.find(u'1')); // every level opened, none closed
    if (text.back() == u':')
        text.resize(text.size() - 4); // and no key waiting for its value at the bottom
    ComPtr<IOrvane> doc = newDocument(s.arraysAsObjects);
    const bool objects = s.open == u"{\"a\":";
    const int open = kDepth * int(s.open.size() == 1 || objects ? 1 : 2) + (objects ? 0 : 1);
    orvane::platform::testing::expectError<orvane::EJSONDecodeException>(
        [&] { doc->Parse(text); }, "JSON with " + std::to_string(open) + " objects or arrays not closed");
    doc = nullptr;
}

TEST_P(DeepNesting, AWrongCloserAtTheBottomIsReportedAndFreed)
{
    const Shape& s = GetParam();
    std::u16string text = deepText(s);
    const size_t bottom = text.find(u'1');
    // Close the innermost level with the wrong bracket.
    const bool innermostIsArray = s.open.back() == u'[';
    text[bottom + 1] = innermostIsArray ? u'}' : u']';
    ComPtr<IOrvane> doc = newDocument(s.arraysAsObjects);
    try {
        doc->Parse(text);
        ADD_FAILURE() << "no error";
    } catch (const orvane::EJSONDecodeException& e) {
        const std::string head = innermostIsArray ? "JSON Unexpected \"}\" and end of array"
                                                  : "JSON Unexpected \"]\" inside of document";
        EXPECT_EQ(e.message().substr(0, head.size()), head);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryShape, DeepNesting, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& row) {
                             std::string name;
                             for (const char* p = row.param.name; *p; ++p)
                                 name += (*p == ' ') ? '_' : *p;
                             return name;
                         });

} // namespace
