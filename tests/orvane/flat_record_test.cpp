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
#include <vector>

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

struct Gather final : orvane::IJSONSink {
    std::string text;
    void Write(const char* bytes, size_t count) override { text.append(bytes, count); }
};

std::string utf8Text(orvane::IOrvane& doc, const orvane::WriteOptions& options)
{
    Gather out;
    orvane::WriteUtf8(doc, out, options);
    return out.text;
}

// Written straight from the record (its string bytes copied through where they can be) or from
// the mutable form, the text is the same, byte for byte, as UTF-8 and as UTF-16, in every encoding
// of the input, both code pages, both number formats and both layouts.
TEST_F(FlatRecordTest, WritingFromTheRecordGivesTheTextOfTheMutableForm)
{
    std::string many = "{";
    for (int k = 0; k < 40; ++k)
        many += "\"k" + std::to_string(k) + "\":" + std::to_string(k) + ",";
    const std::string texts[] = {
        "{\"a\":\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\",\"b\":[\"\xCE\xB1\",\"x\\\"y\"]}",
        "{\"url\":\"http:\\/\\/a.b\\/c\",\"u\":\"\\u00e9\\u65E5\\x41\\u0000\\u001f\\n\\t\\\\\"}",
        "{\"pair\":\"\\ud83d\\ude00\",\"lone\":\"\\ud83d x\",\"half\":\"\\udE00\",\"mixed\":\"\\ud83d\xF0\x9F\x98\x80\"}",
        "{\"bad\":\"\xC3\",\"overlong\":\"\xC0\xAF\xE0\x80\xAF\",\"surrogate\":\"\xED\xA0\x80\xED\xB0\x80\",\"high\":\"\xF4\x90\x80\x80\xFF\"}",
        "{\"esc\":\"\\u00e9\xC3\",\"ctl\":\"a\x01\x1F\x7F b\"}",
        "{\"\xC3\xA9\":1,\"\xCE\xB1\":2,\"\xCE\xB2\":3,\"k\":[{\"\xCE\xB3\":4,\"x\":[1,{\"d\":1,\"d\":2}],\"y\":5}]}",
        "{\"a\":[[1,{\"b\":1,\"b\":{\"c\":[2]}},3],[{}],[]],\"z\":{\"q\":[1.5,2,3000000000]}}",
        "{\"n\":[[0]," + many + "\"k7\":\"again\"},{\"t\":true}],\"after\":1}", // a repeat beyond the first few keys
        many + "\"last\":[0.1,1e300,-2.5e-7,123456789012345678]}",
        "{a:'it''s'#233, b:#$3B1, c:word}",
        "{\"i\":[1,2,127],\"j\":[1,-5,70000],\"r\":[1,2.5,-0.0],\"s\":[\"a\",\"b\"],\"t\":[true,false],\"m\":[1,\"x\",[2,3]]}",
    };
    const orvane::ByteEncoding encodings[] = {orvane::ByteEncoding::Utf8, orvane::ByteEncoding::Utf8Lenient,
                                              orvane::ByteEncoding::Cp1252};
    for (const int codePage : {orvane::platform::CP_WINDOWS_1252, orvane::platform::CP_UTF8}) {
        orvane::platform::setCodePage(codePage);
        for (const orvane::ByteEncoding encoding : encodings) {
            for (const std::string& text : texts) {
                SCOPED_TRACE(std::to_string(codePage) + " " + std::to_string(int(encoding)) + " " + text);
                ComPtr<TOrvane> flat = TOrvane::Create();
                ComPtr<TOrvane> made = TOrvane::Create();
                orvane::ParseBytes(*flat, text, encoding, orvane::ParseOptions(), false, 0, nullptr, orvane::FlatParse{true});
                orvane::ParseBytes(*made, text, encoding, orvane::ParseOptions(), false, 0, nullptr, orvane::FlatParse{false});
                ASSERT_TRUE(flat->IsFlat());
                for (const bool indented : {false, true}) {
                    for (const orvane::NumberFormat numbers : {orvane::NumberFormat::General15, orvane::NumberFormat::Shortest}) {
                        orvane::WriteOptions options;
                        if (indented)
                            options.indent = 3;
                        options.numbers = numbers;
                        EXPECT_EQ(utf8Text(*flat, options), utf8Text(*made, options));
                        EXPECT_EQ(orvane::ToString(*flat, options), orvane::ToString(*made, options));
                    }
                }
                EXPECT_EQ(flat->ToString(), made->ToString());
            }
        }
    }
}

// Objects of a great many keys, whose keys are told apart in groups by their hashes: every key
// distinct (some pairs alike in their first and last eight bytes and their length, which is all
// their hash reads), or one repeated at the very end. Written straight from the record only when
// no key repeats; either way the text of the mutable form.
TEST_F(FlatRecordTest, AnObjectOfAGreatManyKeysIsWrittenFromTheRecordUnlessAKeyRepeats)
{
    std::string distinct = "{";
    for (int k = 0; k < 70000; ++k)
        distinct += "\"key-" + std::to_string(k) + "\":" + std::to_string(k) + ",";
    for (int k = 0; k < 300; ++k)
        distinct += "\"abcdefgh" + std::to_string(100 + k) + "stuvwxyz\":0,\"abcdefgh" + std::to_string(700 + k) + "stuvwxyz\":1,";
    const struct {
        std::string text;
        bool writable;
    } cases[] = {
        {distinct + "\"end\":true}", true},
        {distinct + "\"key-0\":\"again\"}", false},
        {distinct + "\"abcdefgh399stuvwxyz\":\"again\"}", false},
        {distinct + "\"key-69999\":null}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(c.text.size() - 40));
        ComPtr<TOrvane> flat = TOrvane::Create();
        ComPtr<TOrvane> made = TOrvane::Create();
        orvane::ParseBytes(*flat, c.text, orvane::ByteEncoding::Utf8, orvane::ParseOptions(), false, 0, nullptr, orvane::FlatParse{true});
        orvane::ParseBytes(*made, c.text, orvane::ByteEncoding::Utf8, orvane::ParseOptions(), false, 0, nullptr, orvane::FlatParse{false});
        ASSERT_TRUE(flat->IsFlat());
        size_t word = 0;
        EXPECT_EQ(orvane::FlatObjectWritable(*flat->PeekFlat(word), word), c.writable);
        EXPECT_EQ(utf8Text(*flat, orvane::WriteOptions()), utf8Text(*made, orvane::WriteOptions()));
    }
}

} // namespace
