// Documents read from a flat record: a parse into a fresh document keeps the text as a record and
// makes the items when first asked; what can be seen is what the mutable parse gives — values,
// merged objects, keys equal through the code page, errors with their partial documents — and a
// nested document, once made, is the same object from then on. Loading keeps the bytes it read
// in the record; flatRecord off makes the items while parsing.
#include "orvane/load.h"
#include "orvane/parser.h"
#include "orvane/store.h"

#include "orvane/platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvane::ComPtr;
using orvane::TOrvane;
using orvane::platform::Variant;

// The document of a text, parsed as a flat record or into the mutable form, with its outcome.
struct Parsed {
    ComPtr<TOrvane> doc;
    std::string error;
};

Parsed parse(std::u16string_view text, bool flat)
{
    Parsed p{TOrvane::Create(), {}};
    try {
        orvane::ParseText(*p.doc, text, orvane::ParseOptions(), false, std::nullopt, nullptr, orvane::FlatParse{flat});
    } catch (const orvane::EJSONDecodeException& e) {
        p.error = e.message();
    } catch (const orvane::platform::EConvertError& e) {
        p.error = e.message();
    }
    return p;
}

class FlatRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
        live_ = orvane::LiveObjectCount();
    }
    void TearDown() override { EXPECT_EQ(orvane::LiveObjectCount(), live_); }
    int64_t live_ = 0;
};

TEST_F(FlatRecordTest, EveryTextGivesWhatTheMutableParseGives)
{
    const char16_t* const texts[] = {
        u"{\"b\":1,\"a\":2,\"b\":3}",                       // a repeated key keeps its place, the last value
        u"{\"a\":{\"x\":1},\"a\":{\"y\":2,\"x\":3}}",          // two objects under one key merge
        u"{\"a\":{\"k\":{\"p\":1}},\"a\":{\"k\":{\"q\":2}}}",  // ... to any depth
        u"{\"a\":{\"x\":1},\"a\":5,\"a\":{\"y\":2}}",         // a value between them: a new document
        u"{\"\u03B1\":1,\"\u03B2\":2}",                       // one key under code page 1252
        u"{\"n\":[1,200],\"r\":[3000000000,1.5],\"v\":[1.5,3000000000],\"e\":[],\"o\":[{},{\"a\":[[1],[2]]}]}",
        u"a=1;b='It''s'#32#$41 c:\"\\u00e9\\x41\" d:true e:null f:word",
        u"{\"a\":1.5e3,\"b\":-0,\"c\":$7F,\"d\":9223372036854775808,\"e\":-2147483648}",
        u"{\"a\":{\"b\":[1,{\"c\":2}]",                        // the root's "}" and another missing
        u"{\"a\":1,\"b\":{\"c\":\"\\q\"}}",                    // errors: the partial document
        u"{\"a\":[1}", u"{\"a\":1] ", u"{\"a\":1} x", u"{\"a\":1.5-3}", u"{\"a\":{\"b\":[1",
    };
    for (const char16_t* text : texts) {
        SCOPED_TRACE(std::string(std::u16string_view(text).begin(), std::u16string_view(text).end()));
        const Parsed flat = parse(text, true);
        const Parsed made = parse(text, false);
        EXPECT_EQ(flat.error, made.error);
        EXPECT_EQ(flat.doc->ToString(), made.doc->ToString());
    }
}

TEST_F(FlatRecordTest, ANestedDocumentIsMadeOnceAndThenTheSameObject)
{
    const Parsed p = parse(u"{\"a\":{\"x\":{\"y\":1}},\"b\":[{\"z\":2}]}", true);
    ASSERT_TRUE(p.doc->IsFlat()) << "nothing made before it is asked for";
    const Variant a1 = p.doc->GetItem(u"a");
    EXPECT_FALSE(p.doc->IsFlat());
    const Variant a2 = p.doc->GetItem(u"a");
    ASSERT_EQ(a1.vt(), orvane::platform::VT_UNKNOWN);
    EXPECT_EQ(a1.unknown(), a2.unknown());
    TOrvane* nested = TOrvane::From(a1.unknown());
    ASSERT_NE(nested, nullptr);
    EXPECT_TRUE(nested->IsFlat()) << "a nested document makes its own items when asked";
    // Held by the parent and by the two copies read out.
    EXPECT_EQ(nested->AddRef(), 4);
    nested->Release();
    const Variant b = p.doc->GetItem(u"b");
    ASSERT_EQ(b.vt(), orvane::platform::VT_ARRAY | orvane::platform::VT_UNKNOWN);
    EXPECT_EQ(b.array().get(0).unknown(), p.doc->GetItem(u"b").array().get(0).unknown());
}

TEST_F(FlatRecordTest, ChangesGoToTheMadeFormAndNeverToTheRecord)
{
    const Parsed p = parse(u"{\"a\":{\"x\":1},\"b\":2}", true);
    const Variant a = p.doc->GetItem(u"a");
    p.doc->Clear(); // the nested document is made, cleared and kept
    EXPECT_TRUE(p.doc->GetItem(u"b").isNull());
    const Variant kept = p.doc->Recycle(u"a");
    EXPECT_EQ(kept.unknown(), a.unknown());
    EXPECT_EQ(TOrvane::From(kept.unknown())->ToString(), u"{}");
    p.doc->Parse(u"{\"a\":{\"y\":3}}"); // refills that same document
    EXPECT_EQ(p.doc->ToString(), u"{\"a\":{\"y\":3}}");
    EXPECT_EQ(p.doc->GetItem(u"a").unknown(), a.unknown());
}

TEST_F(FlatRecordTest, LoadingWithAndWithoutTheRecordGivesTheSameDocumentAndError)
{
    const std::string texts[] = {
        "[1,{\"a\":\"\xE9\"},[true,null]]",
        "{\"k\":\"v\",\"k\":{\"x\":1},\"k\":{\"y\":2}}",
        "{\"a\":1, \"b\": $}",
        "[1,2,{\"a\":]",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        orvane::ParseOptions flat;
        orvane::ParseOptions made;
        made.flatRecord = false;
        const orvane::LoadResult a = orvane::LoadBytes(text, flat);
        const orvane::LoadResult c = orvane::LoadBytes(text, made);
        ASSERT_EQ(a.error.has_value(), c.error.has_value());
        if (a.error) {
            EXPECT_EQ(a.error->message(), c.error->message());
            EXPECT_EQ(a.error->position(), c.error->position());
            EXPECT_EQ(a.error->byteOffset(), c.error->byteOffset());
        }
        EXPECT_EQ(a.document->ToString(), c.document->ToString());
        const TOrvane* own = TOrvane::From(c.document.get());
        ASSERT_NE(own, nullptr);
        EXPECT_FALSE(own->IsFlat()) << "flatRecord off: the items are made while parsing";
    }
}

} // namespace
