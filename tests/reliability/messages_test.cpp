// Every message the user or a library caller can meet, each produced from a small input and
// compared whole, so that none can change unnoticed: the parser's messages with their excerpts as
// the loader's message box shows them, the loader's own errors, the writer's, the conversion
// errors, the index errors and the object-lifetime error.
#include "orvane/fakes.h"
#include "reliability/hostile_inputs.h"

#include "orvane/orvane.h"
#include "orvane/store.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"
#include "orvane/platform/errors.h"
#include "viewer/cli/console_services.h"
#include "viewer/loader.h"
#include "viewer/services.h"
#include "viewer/session.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using orvane::IOrvane;
using orvane::platform::ComPtr;
using orvane::platform::Variant;
using orvane::platform::VarArray;

// Stands in for the viewer's message box so that a test can compare what the user would have seen.
// It keeps only the latest text and caption, and the counter beside them tells one call from
// several.
class RecordingBox final : public kavelo::IMessageBox {
public:
    void ShowMessage(const std::string& text, const std::string& caption) override
    {
        // Without the count, a second box would overwrite the first one's text and go unnoticed.
        ++shown;
        // The parameters hide the fields of the same names, so this-> is needed to reach the
        // fields.
        this->text = text;
        this->caption = caption;
    }
    int shown = 0;
    std::string text;
    std::string caption;
};

// Gives each test a scratch folder, a fixed code page and a check that it frees every library
// object it made. Tests that check reference counts themselves use an inner block, so that the
// documents are gone before the count is read.
class Messages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected texts depend on the code page: the Greek alpha in the last parser row has
        // no place in Windows-1252 and therefore shows as "?".
        orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
        // Taken as a baseline instead of assuming zero, so objects that were alive before the test
        // do not count against it.
        live_ = orvane::LiveObjectCount();
    }
    // Runs after the test body has returned, when its local ComPtrs have let go. An object still
    // counted here was leaked, for instance on the path of a raised error.
    void TearDown() override { EXPECT_EQ(orvane::LiveObjectCount(), live_); }

    reliability::ScratchDir dir_;
    int64_t live_ = 0;
};

// The message of the exception that fn raises, prefixed by its class.
std::string raised(const std::function<void()>& fn)
{
    // Clauses are tried from top to bottom and the first match wins, so a class must stand above
    // any class it derives from. Put EJSONException above the decode and encode errors derived
    // from it, and their rows would report the base name. A new exception class needs its own
    // clause above std::exception, or it shows up as "other: ".
    try {
        fn();
    } catch (const orvane::EJSONDecodeException& e) {
        return "EJSONDecodeException: " + e.message();
    } catch (const orvane::EJSONEncodeException& e) {
        return "EJSONEncodeException: " + e.message();
    } catch (const orvane::EJSONException& e) {
        return "EJSONException: " + e.message();
    } catch (const orvane::platform::ERangeError& e) {
        return "ERangeError: " + e.message();
    } catch (const orvane::platform::EVariantTypeCastError& e) {
        return "EVariantTypeCastError: " + e.message();
    } catch (const orvane::platform::EVariantBadIndexError& e) {
        return "EVariantBadIndexError: " + e.message();
    } catch (const orvane::platform::EVariantArrayCreateError& e) {
        return "EVariantArrayCreateError: " + e.message();
    } catch (const orvane::platform::EConvertError& e) {
        return "EConvertError: " + e.message();
    } catch (const orvane::platform::EFOpenError& e) {
        return "EFOpenError: " + e.message();
    } catch (const orvane::platform::EZDecompressionError& e) {
        return "EZDecompressionError: " + e.message();
    } catch (const orvane::platform::EOutOfMemory& e) {
        return "EOutOfMemory: " + e.message();
    } catch (const orvane::platform::EInvalidPointer& e) {
        return "EInvalidPointer: " + e.message();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    // Equals no expected message, so a call that wrongly succeeds fails its comparison with a
    // readable text.
    return "nothing raised";
}

// One malformed input and the message it must give. The content is written to disk as bytes, so a
// row can carry a byte order mark or control characters.
struct ParseRow {
    const char* what;
    std::string content; // the file's bytes
    std::string message; // the parser's message, as the box shows it after the file's line
};

// A syntax error does not leave LoadFile as an exception: it goes to the box, and the caller still
// gets a document.
TEST_F(Messages, EveryParserMessageReachesTheMessageBoxWithItsExcerpt)
{
    // The number after # is the place of the marked character, counted from 1: in {"a":1] the
    // bracket is the seventh, hence #7. At the end of the text the place is one past the last
    // character and shows as "|", so the five characters of {"a": give #6. Places count decoded
    // characters, not bytes: the byte order mark is left out and the two-byte alpha counts once,
    // giving #9. For the root array [1} the count runs over the wrapped text {"":[1}}, giving #7
    // instead of #3.
    const ParseRow rows[] = {
        {"a value cut off by the end", "{\"a\":", "JSON Value expected\r\n(#6)\"{\"a\": >>> | <<< \""},
        {"a file that is one string", "\"str\"", "JSON Value expected\r\n(#6)\"\"str\" >>> | <<< \""},
        {"a lone $", "{\"a\":$}", "JSON Unrecognized value type\r\n(#7)\"{\"a\":$ >>> } <<< \""},
        {"] closing an object", "{\"a\":1]", "JSON Unexpected \"]\" inside of document\r\n(#7)\"{\"a\":1 >>> ] <<< \""},
        {"} closing an array", "{\"a\":[1}", "JSON Unexpected \"}\" and end of array\r\n(#8)\"{\"a\":[1 >>> } <<< \""},
        {"} closing a root array, shown in the wrapped text", "[1}",
         "JSON Unexpected \"}\" and end of array\r\n(#7)\"{\"\":[1 >>> } <<< }\""},
        {"data after the root", "{\"a\":1} x",
         "JSON has unexpected data after root document \r\n(#9)\"{\"a\":1}  >>> x <<< \""},
        {"containers left open", "{\"a\":{\"b\":[1", "JSON with 3 objects or arrays not closed"},
        {"an unknown escape", "{\"s\":\"\\q\"}", "JSON Unknown escape sequence\r\n(#8)\"{\"s\":\"\\ >>> q <<< \"}\""},
        {"an unknown escape in a key", "{\"\\q\":1}", "JSON Unknown escape sequence\r\n(#4)\"{\"\\ >>> q <<< \":1}\""},
        {"a \\u escape cut off by the quote", "{\"s\":\"\\u12\"}",
         "JSON Incomplete espace sequence\r\n(#11)\"{\"s\":\"\\u12 >>> \" <<< }\""},
        {"a \\u escape cut off by the end of a bare word", "{\"a\":\\u00",
         "JSON Incomplete espace sequence\r\n(#10)\"{\"a\":\\u00 >>> | <<< \""},
        {"a \\u escape with a letter that is no digit", "{\"s\":\"\\u12G4\"}",
         "JSON Invalid espace sequence\r\n(#11)\"{\"s\":\"\\u12 >>> G <<< 4\"}\""},
        {"a #$ character code with a letter that is no digit", "{\"s\":#$G1}",
         "JSON Invalid espace sequence\r\n(#8)\"{\"s\":#$ >>> G <<< 1}\""},
        {"a $ number with a letter that is no digit", "{\"h\":$1G}",
         "JSON Invalid espace sequence\r\n(#8)\"{\"h\":$1 >>> G <<< }\""},
        {"a sixth digit of a # character code", "{\"s\":#123456}",
         "JSON Unknown pascal string syntax\r\n(#12)\"{\"s\":#12345 >>> 6 <<< }\""},
        {"an excerpt of a long text starts with ...", "{\"first key\":1,\"second key\":2,\"third\":[1,2}",
         "JSON Unexpected \"}\" and end of array\r\n(#43)\"...\"third\":[1,2 >>> } <<< \""},
        {"control characters show as |", "{\"a\":1}\t\x01x",
         "JSON has unexpected data after root document \r\n(#10)\"{\"a\":1}|| >>> x <<< \""},
        {"a character outside the code page shows as ?", "\xEF\xBB\xBF{\"s\":\"\xCE\xB1\\q\"}",
         "JSON Unknown escape sequence\r\n(#9)\"{\"s\":\"?\\ >>> q <<< \"}\""},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = dir_.write("bad.json", row.content);
        // A new box for each row, so that the count of 1 below holds for this load alone.
        RecordingBox box;
        ComPtr<IOrvane> doc;
        // ASSERT rather than EXPECT: without a document the checks that follow would mean little.
        ASSERT_NO_THROW(doc = kavelo::LoadFile(name, box));
        ASSERT_TRUE(doc);
        EXPECT_EQ(box.shown, 1);
        EXPECT_EQ(box.caption, "Kavelo");
        EXPECT_EQ(box.text, "Error loading \"" + name + "\":\r\n" + row.message);
    }
}

// The counterpart of the parser rows: these failures leave LoadFile as exceptions and the box
// stays unused, so the caller has to report them.
TEST_F(Messages, ALoaderErrorLeavesLoadFileWithItsMessage)
{
    const std::string bad = dir_.write("bad.jsonz", "not a zlib stream");
    // The parser takes 1.5-3 as one number token, and only the conversion refuses it. That is why
    // the error is an EConvertError and not a parser message with an excerpt.
    const std::string number = dir_.write("number.json", "{\"f\":1.5-3}");
    // The message quotes 64 of the ten million digits and then "...", so a huge token cannot make
    // a huge message.
    const std::string longNumber = dir_.write("long-number.json", "{\"f\":" + std::string(10'000'000, '9') + "}");
    const std::string huge = dir_.file("huge.json");
    // The cast comes before the shift because 64 << 30 does not fit in a 32-bit int. The result is
    // 64 GiB, or 68,719,476,736 bytes.
    reliability::makeSparseFile(huge, uint64_t(64) << 30);
    const struct {
        const char* what;
        std::string name;
        std::string expected;
    } rows[] = {
        {"a missing file", dir_.file("missing.json"),
         "EFOpenError: Cannot open file \"" + dir_.file("missing.json") + "\". No such file or directory"},
        {"a broken zlib stream", bad, "EZDecompressionError: Error"},
        {"a number the conversion refuses", number, "EConvertError: '1.5-3' is not a valid floating point value"},
        {"a number of ten million digits, quoted by its start", longNumber,
         "EConvertError: '" + std::string(64, '9') + "...' is not a valid floating point value"},
        {"a file larger than memory", huge, "EOutOfMemory: Out of memory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RecordingBox box;
        EXPECT_EQ(raised([&] { kavelo::LoadFile(row.name, box); }), row.expected);
        EXPECT_EQ(box.shown, 0);
    }
}

// An array object already stored under a key receives the elements parsed for that key, and this
// one accepts documents only. In [{},1] the number is refused, in [[]] the inner array.
TEST_F(Messages, TheDocumentArrayMessage)
{
    // Lives on the stack and outside the block, so it outlasts the document that refers to it.
    orvane::testing::FakeOrvaneArray array;
    {
        ComPtr<IOrvane> doc = orvane::NewDocument();
        doc->SetItem(u"a", Variant::fromUnknown(&array));
        EXPECT_EQ(raised([&] { doc->Parse(u"{\"a\":[{},1]}"); }),
                  "EJSONDecodeException: IOrvaneArray: non-document element in array");
        EXPECT_EQ(raised([&] { doc->Parse(u"{\"a\":[[]]}"); }),
                  "EJSONDecodeException: IOrvaneArray: non-document element in array");
    }
    // Both failed parses and the document must have given back their references by now.
    EXPECT_EQ(array.refs, 0);
}

TEST_F(Messages, EveryWriterMessage)
{
    // An object that offers none of the interfaces the writer looks for. It is declared outside
    // the block so that its count can be read once all holders are gone.
    orvane::testing::CountingUnknown plain;
    {
        ComPtr<IOrvane> doc = orvane::NewDocument();
        // Each value goes into a new document under the key x, so no failure can affect the next
        // one. The document is released as the exception passes through.
        const auto writeWith = [&](const Variant& v) {
            return raised([&] {
                ComPtr<IOrvane> d = orvane::NewDocument();
                d->SetItem(u"x", v);
                d->ToString();
            });
        };
        // The message gives the variant's type code as four hexadecimal digits: an empty variant
        // is 0, VT_UI8 is 21 and prints as 0015, VT_DECIMAL is 14 and prints as 000E.
        EXPECT_EQ(writeWith(Variant()), "EJSONEncodeException: Unsupported variant type 0000 \"x\"");
        EXPECT_EQ(writeWith(Variant::fromUI8(1)), "EJSONEncodeException: Unsupported variant type 0015 \"x\"");
        EXPECT_EQ(writeWith(Variant::fromDecimal({})), "EJSONEncodeException: Unsupported variant type 000E \"x\"");
        EXPECT_EQ(writeWith(Variant::fromUnknown(&plain)),
                  "EJSONEncodeException: No supported interface found on object \"x\"");
        // This one is raised as the general EJSONException and carries no item path.
        EXPECT_EQ(writeWith(Variant::fromArray(VarArray::create2(orvane::platform::VT_VARIANT, 0, 2, 0, 2))),
                  "EJSONException: VarArray: multi-dimensional arrays not supported");

        // The item path runs through nested documents and arrays.
        ASSERT_NO_THROW(doc->Parse(u"{\"a\":{\"b\":[1,\"two\",null]}}"));
        // This is the nested document itself, not a copy, so what is changed through it shows when
        // the outer document is written.
        ComPtr<IOrvane> a = orvane::platform::query<IOrvane>(doc->GetItem(u"a").unknown());
        Variant list = a->GetItem(u"b");
        // Replaces the parsed null at index 2 with an error variant, type 10, which the writer
        // cannot express. The path in the message then reads from the outside in: keys in quotes,
        // the array index as #2, counted from 0.
        list.array().put(2, Variant::fromError(0));
        // Storing the list again makes the change count whether or not the local variant shares
        // its elements with the document.
        a->SetItem(u"b", list);
        EXPECT_EQ(raised([&] { doc->ToString(); }),
                  "EJSONEncodeException: Unsupported variant type 000A \"a\" \"b\" #2");

        // The array object's writer names no path.
        orvane::SetDefaultArraysAsObjects(true);
        ComPtr<IOrvane> objects = orvane::NewDocument();
        orvane::SetDefaultArraysAsObjects(false);
        ASSERT_NO_THROW(objects->Parse(u"{\"v\":[1,2]}"));
        ComPtr<orvane::IJSONArray> v = orvane::platform::query<orvane::IJSONArray>(objects->GetItem(u"v").unknown());
        ASSERT_TRUE(v);
        // An array of variants has the type code 2000 for an array combined with 000C for a
        // variant, hence 200C.
        v->SetItem(0, Variant::fromArray(VarArray::create(orvane::platform::VT_VARIANT, 0, 1)));
        EXPECT_EQ(raised([&] { v->ToString(); }), "EJSONEncodeException: Unsupported variant type 200C");
        v->SetItem(0, Variant::fromUnknown(&plain));
        EXPECT_EQ(raised([&] { v->ToString(); }), "EJSONEncodeException: No supported interface found on object");
        v->SetItem(0, Variant());
        EXPECT_EQ(raised([&] { v->ToString(); }), "EJSONEncodeException: Unsupported variant type 0000");
    }
    EXPECT_EQ(plain.refs, 0);
}

// Calls the library directly, without loader or viewer, for the errors a program using it can
// cause.
TEST_F(Messages, ConversionIndexAndLifetimeMessages)
{
    ComPtr<IOrvane> doc = orvane::NewDocument();
    ASSERT_NO_THROW(doc->Parse(u"{\"list\":[1,\"x\"],\"ints\":[1,2]}"));
    // The mixed list becomes an array of variants, while the two small integers become an array of
    // Smallint. The two messages below name these element types.
    const Variant list = doc->GetItem(u"list");
    const Variant ints = doc->GetItem(u"ints");
    EXPECT_EQ(raised([&] { orvane::platform::varToText(list); }),
              "EVariantTypeCastError: Could not convert variant of type (Array Variant) into type (String)");
    EXPECT_EQ(raised([&] { orvane::platform::varToText(ints); }),
              "EVariantTypeCastError: Could not convert variant of type (Array Smallint) into type (String)");
    EXPECT_EQ(raised([&] { orvane::platform::varToText(Variant::fromUnknown(doc.get())); }),
              "EVariantTypeCastError: Could not convert variant of type (Unknown) into type (String)");
    // The list has two elements, so 2 is the first index past the end.
    EXPECT_EQ(raised([&] { list.array().get(2); }),
              "EVariantBadIndexError: Variant or safe array index out of bounds");
    EXPECT_EQ(raised([&] { VarArray::create(orvane::platform::VT_VARIANT, 0, -1); }),
              "EVariantArrayCreateError: Error creating variant or safe array");

    // Index errors of array objects and cursors.
    orvane::SetDefaultArraysAsObjects(true);
    // Created between the two switches for the same reason as in the writer test, so that the key
    // v holds an array object.
    ComPtr<IOrvane> objects = orvane::NewDocument();
    orvane::SetDefaultArraysAsObjects(false);
    ASSERT_NO_THROW(objects->Parse(u"{\"v\":[1,2,3]}"));
    ComPtr<orvane::IJSONArray> v = orvane::platform::query<orvane::IJSONArray>(objects->GetItem(u"v").unknown());
    ASSERT_TRUE(v);
    EXPECT_EQ(raised([&] { v->GetItem(3); }), "ERangeError: Out of range");
    // A negative index is refused and does not count from the end.
    EXPECT_EQ(raised([&] { v->SetItem(-1, Variant()); }), "ERangeError: Out of range");
    EXPECT_EQ(raised([&] { v->ItemRef(3); }), "ERangeError: Out of range");
    ComPtr<orvane::IJSONEnumerator> cursor =
        orvane::platform::query<orvane::IJSONEnumerable>(doc)->NewEnumerator();
    // A new cursor stands before the first item, so MoveNext has to be called before the key or
    // value can be read.
    EXPECT_EQ(raised([&] { cursor->Key(); }), "ERangeError: Out of range");
    EXPECT_EQ(raised([&] { cursor->Value(); }), "ERangeError: Out of range");
    // The empty loop moves the cursor past the last item, where reading is refused just as before
    // the first.
    while (cursor->MoveNext()) {
    }
    EXPECT_EQ(raised([&] { cursor->ValueRef(); }), "ERangeError: Out of range");
    cursor = nullptr;

    // Freeing an object that is still referenced is refused, and the object lives on.
    ComPtr<orvane::TOrvane> held = orvane::TOrvane::Create();
    // The ComPtr still holds a reference, so Free must refuse. The read after it shows that the
    // object still works: a key that was never set gives VT_NULL.
    EXPECT_EQ(raised([&] { held->Free(); }), "EInvalidPointer: Invalid pointer operation");
    EXPECT_EQ(held->GetItem(u"x").vt(), orvane::platform::VT_NULL);
}

// A clipboard that can be made to fail in the middle of a test.
struct FailingClipboard final : kavelo::IClipboard {
    void SetText(const std::string&) override
    {
        if (fail)
            throw kavelo::EClipboardException();
        ++sets;
    }
    // Off at first, so that the first copy can fail only because of its value.
    bool fail = false;
    int sets = 0;
};
// The standard error report as the user reads it.
struct ShownErrors final : kavelo::IErrorReport {
    // Stores the text after StandardErrorText has worked on it, which can differ from the
    // exception's message. The missing-file message gains a closing period, while the conversion
    // message, which ends in a parenthesis, stays as it is.
    void ReportError(const std::string& message) override { shown.push_back(kavelo::StandardErrorText(message)); }
    std::vector<std::string> shown;
};

// Dispatch turns an exception from the action into a report and lets the viewer go on. The three
// viewers share one error list, so the final comparison also proves that the second and third
// reported nothing.
TEST_F(Messages, TheViewerShowsEachErrorAsTheStandardReportDoes)
{
    const std::string list = dir_.write("list.json", "{\"list\":[1,\"x\"],\"n\":1}");
    const std::string missing = dir_.file("missing.json");
    RecordingBox box;
    FailingClipboard clipboard;
    kavelo::NoWaitCursor cursor;
    ShownErrors errors;
    {
        kavelo::TfrmKaveloLogic logic(box, clipboard, cursor, errors);
        // The second file fails to open, yet its node is already in the tree, which is why two
        // top-level nodes are expected.
        logic.Dispatch([&] { logic.Start({list, missing}); });
        kavelo::TNodeTree& tree = logic.Tree();
        ASSERT_EQ(tree.TopLevelCount(), 2);
        // The children are looked up only after the node has been expanded; the file has two keys,
        // list and n.
        tree.Expand(tree.TopLevel(0));
        ASSERT_EQ(tree.ChildCount(tree.TopLevel(0)), 2);
        tree.Select(tree.Child(tree.TopLevel(0), 0)); // the array
        // An array has no text form, so this fails in the conversion while the clipboard would
        // still accept text.
        logic.Dispatch([&] { logic.CopyValue(); });
        clipboard.fail = true;
        // A caption is plain text, so here only the clipboard can fail.
        logic.Dispatch([&] { logic.CopyCaption(); });
    }
    {
        kavelo::TfrmKaveloLogic logic(box, clipboard, cursor, errors);
        // Starting without files is no error: the tree shows a single node that says so, and the
        // title is the bare program name.
        logic.Dispatch([&] { logic.Start({}); });
        ASSERT_EQ(logic.Tree().TopLevelCount(), 1);
        EXPECT_EQ(logic.Tree().TopLevel(0)->Caption(), "No file specified.");
        EXPECT_EQ(logic.Title(), "Kavelo");
    }
    {
        kavelo::TfrmKaveloLogic logic(box, clipboard, cursor, errors);
        logic.Dispatch([&] { logic.Start({list}); });
        EXPECT_EQ(logic.Title(), list + " - Kavelo");
    }
    const std::vector<std::string> expected = {
        "Cannot open file \"" + missing + "\". No such file or directory.",
        "Could not convert variant of type (Array Variant) into type (String)",
        "Cannot open clipboard.",
    };
    // Compares the order as well: the missing file, the array copy, then the clipboard.
    EXPECT_EQ(errors.shown, expected);
    EXPECT_EQ(box.shown, 0);
}

} // namespace
