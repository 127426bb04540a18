// Fakes of the desktop services and helpers shared by the viewer's tests: documents from JSON
// text, a printout of the tree, temporary files.
#pragma once

#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
#include "viewer/node_tree.h"
#include "viewer/services.h"
#include "viewer/session.h"
#include "viewer/shown_nodes.h"

#include "support/code_page.h"
#include "support/counting_unknown.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <vector>


namespace kavelo::testing {

struct FakeMessageBox final : IMessageBox {
    std::vector<std::string> texts;
    std::vector<std::string> captions;
    void ShowMessage(const std::string& text, const std::string& caption) override
    {
        texts.push_back(text);
        captions.push_back(caption);
    }
};

// Holds what was last put on it; `failing` makes it refuse as a clipboard that cannot be opened;
// `roomBytes`, when set, makes taking a text in pieces (SetTextFrom) run out of memory once more
// bytes than that came.
struct FakeClipboard final : IClipboard {
    std::optional<std::string> text;
    int puts = 0;
    bool failing = false;
    std::optional<size_t> roomBytes;
    void SetText(const std::string& narrowText) override
    {
        if (failing)
            throw kavelo::EClipboardException();
        text = narrowText;
        ++puts;
    }
    void SetTextFrom(const std::function<void(ITextPieces&)>& write) override
    {
        struct Pieces final : ITextPieces {
            std::optional<size_t> room;
            std::string text;
            void Append(std::string_view piece) override
            {
                if (room && text.size() + piece.size() > *room)
                    throw std::bad_alloc();
                text.append(piece);
            }
            void Restart() override { text.clear(); }
        } pieces;
        pieces.room = roomBytes;
        write(pieces);
        SetText(pieces.text);
    }
};

// Escape counts as held down from the look numbered escapeFromLook on (1 for the first; 0 never).
struct FakeCursor final : IWaitCursor {
    int depth = 0;
    int waits = 0;
    int escapeFromLook = 0;
    int looks = 0;
    void BeginWait() override
    {
        ++depth;
        ++waits;
    }
    void EndWait() override { --depth; }
    bool EscapeDown() override
    {
        EXPECT_GT(depth, 0) << "looked at outside a wait";
        ++looks;
        return escapeFromLook > 0 && looks >= escapeFromLook;
    }
};

struct FakeErrorReport final : IErrorReport {
    std::vector<std::string> messages;
    void ReportError(const std::string& message) override { messages.push_back(message); }
};

struct FakeWindow final : IViewerWindow {
    std::vector<std::string> titles;
    int searchBarShown = 0;
    void TitleChanged(const std::string& title) override { titles.push_back(title); }
    void ShowSearchBar() override { ++searchBarShown; }
};

// A session with fake services.
struct SessionFixture {
    FakeMessageBox box;
    FakeClipboard clipboard;
    FakeCursor cursor;
    FakeErrorReport errors;
    FakeWindow window;
    TfrmKaveloLogic session{box, clipboard, cursor, errors, &window};
};

inline orvane::platform::ComPtr<orvane::IOrvane> ParseDoc(std::u16string_view text)
{
    orvane::platform::ComPtr<orvane::IOrvane> doc = orvane::NewDocument();
    doc->Parse(text);
    return doc;
}

// A document of another implementation: answers IOrvane and IJSONEnumerable by handing each
// call to a document of ours, so that what the viewer makes of it can be set against what it
// makes of that document read directly.
class ForwardingDocument final : public orvane::platform::testing::CountingFake<orvane::IOrvane, orvane::IJSONEnumerable> {
public:
    explicit ForwardingDocument(orvane::platform::ComPtr<orvane::IOrvane> inner) : inner_(std::move(inner)) {}

    orvane::platform::Variant GetItem(std::u16string_view key) override
    {
        ++getItemCalls;
        return inner_->GetItem(key);
    }
    void SetItem(std::u16string_view key, const orvane::platform::Variant& value) override { inner_->SetItem(key, value); }
    void Parse(std::u16string_view text) override { inner_->Parse(text); }
    std::u16string ToString() override { return inner_->ToString(); }
    orvane::platform::Variant ToVarArray() override { return inner_->ToVarArray(); }
    void Clear() override { inner_->Clear(); }
    void Delete(std::u16string_view key) override { inner_->Delete(key); }
    orvane::platform::ComPtr<orvane::IJSONEnumerator> NewEnumerator() override
    {
        return orvane::platform::query<orvane::IJSONEnumerable>(inner_.get())->NewEnumerator();
    }

    int getItemCalls = 0;

private:
    orvane::platform::ComPtr<orvane::IOrvane> inner_;
};

// The tree as kavelo-tree prints it: nodes in pre-order, two spaces per level, "- " for an
// expanded node with children, "+ " for a collapsed node bearing the mark, "  " otherwise. With
// `all`, children of collapsed nodes are printed too.
inline std::string DumpTree(const TNodeTree& tree, bool all = false)
{
    std::string out;
    auto line = [&](const TJSONNode* n, size_t level) {
        out.append(level * 2, ' ');
        out += n->Expanded() && n->HasChildNodes() ? "- " : n->HasChildren() && !n->Expanded() ? "+ " : "  ";
        out += n->Caption();
        out += '\n';
    };
    if (all) {
        for (const TJSONNode* n = tree.FirstTopLevel(); n; n = n->GetNext())
            line(n, size_t(n->Level()));
        return out;
    }
    for (ShownNodeWalk w(tree); w.Node(); w.Next())
        line(w.Node(), w.Level());
    return out;
}

// The JSON text of objects nested `depth` levels deep around 1: {"a":{"a":...1...}}.
inline std::string NestedObjects(int depth)
{
    std::string text;
    text.reserve(size_t(depth) * 6 + 1);
    for (int i = 0; i < depth; ++i)
        text += R"({"a":)";
    text += "1";
    text.append(size_t(depth), '}');
    return text;
}

// Captions from the top-level node down to the node, joined by " / "; "(none)" for none.
inline std::string PathOf(const TJSONNode* node)
{
    if (!node)
        return "(none)";
    std::string s(node->Caption());
    for (const TJSONNode* p = node->Parent(); p; p = p->Parent())
        s = std::string(p->Caption()) + " / " + s;
    return s;
}

// The support library's pieces, under the names the viewer's tests use.
using orvane::platform::testing::CodePageScope;
using orvane::platform::testing::TempFolder;

} // namespace kavelo::testing
