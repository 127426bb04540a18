// The viewer without its window, on any file: start-up, every node expanded (up to a bound),
// every copy command on nodes spread over the tree, searches both ways. Input: a mode byte, a pattern length
// byte (mod 8), the search pattern, then the text (UTF-16 with its byte-order mark, or the bytes
// as they are). No handler may fail except with the errors the viewer documents, brackets and the
// wait cursor must be closed after each, and closing the window must free every document. All of
// it runs twice, the file's documents read from their flat record and from their mutable form,
// and what the user can see (every caption and expand button, every copied text or error, where
// each search stops) must be the same.
#include "fuzz/fuzz_support.h"

#include "viewer/search.h"
#include "viewer/session.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint8_t kSeveralFiles = 0x02;
constexpr uint8_t kBackwardFirst = 0x08;

// Inputs past this many characters would only make the searches slow: arrays nested n deep cost
// n² steps to expand, by design.
constexpr size_t kMaxText = 4096;
constexpr size_t kMaxNodes = 50000;

class Box final : public kavelo::IMessageBox {
public:
    void ShowMessage(const std::string& text, const std::string& caption) override
    {
        FUZZ_CHECK(caption == "Kavelo");
        FUZZ_CHECK(fuzz::startsWith(text, "Error loading \""), text);
        const size_t head = text.find("\":\r\n");
        FUZZ_CHECK(head != std::string::npos, text);
        fuzz::checkDecodeMessage(std::string_view(text).substr(head + 4));
    }
};

class Clipboard final : public kavelo::IClipboard {
public:
    void SetText(const std::string& narrowText) override
    {
        text = narrowText;
        ++sets;
    }
    std::string text;
    int sets = 0;
};

class Cursor final : public kavelo::IWaitCursor {
public:
    void BeginWait() override { ++depth; }
    void EndWait() override
    {
        FUZZ_CHECK(depth > 0, "wait cursor ended more often than begun");
        --depth;
    }
    int depth = 0;
};

class Errors final : public kavelo::IErrorReport {
public:
    void ReportError(const std::string& message) override { last = message; ++count; }
    std::string last;
    int count = 0;
};

bool isConversionError(std::string_view m)
{
    constexpr std::string_view head = "Could not convert variant of type (", tail = ") into type (String)";
    return fuzz::startsWith(m, head) && m.size() > head.size() + tail.size() &&
           m.substr(m.size() - tail.size()) == tail;
}

bool isFloatError(std::string_view m)
{
    constexpr std::string_view tail = "' is not a valid floating point value";
    return fuzz::startsWith(m, "'") && m.size() > tail.size() && m.substr(m.size() - tail.size()) == tail;
}

std::string fileName()
{
    return (std::filesystem::temp_directory_path() /
            ("kavelo-fuzz-tree-" + std::to_string(getpid()) + ".json")).string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const size_t patternLength = std::min<size_t>(data[1] % 8, size - 2);
    const std::string pattern(reinterpret_cast<const char*>(data + 2), patternLength);
    const uint8_t* body = data + 2 + patternLength;
    const size_t bodySize = std::min(size - 2 - patternLength, kMaxText * 2);
    fuzz::Invariants invariants(mode);

    std::string content;
    if (mode & fuzz::kEightBit) {
        content.assign(reinterpret_cast<const char*>(body), bodySize);
    } else {
        content = "\xFF\xFE";
        content.append(reinterpret_cast<const char*>(body), bodySize & ~size_t(1));
    }
    const std::string name = fileName();
    {
        FILE* f = std::fopen(name.c_str(), "wb");
        FUZZ_CHECK(f != nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }

    const auto run = [&](bool flat) {
        std::string seen; // what the user can see
        Box box;
        Clipboard clipboard;
        Cursor cursor;
        Errors errors;
        {
            kavelo::TfrmKaveloLogic logic(box, clipboard, cursor, errors);
            orvane::ParseOptions options;
            options.flatRecord = flat;
            options.threads = 1;
            logic.SetParseOptions(options);
            kavelo::TNodeTree& tree = logic.Tree();
            const auto settled = [&] {
                FUZZ_CHECK(!tree.Updating(), "an update bracket was left open");
                FUZZ_CHECK(cursor.depth == 0, "the wait cursor was left on");
            };

            std::vector<std::string> args{name};
            if (mode & kSeveralFiles)
                args.push_back(name);
            orvane::SetDefaultArraysAsObjects(mode & fuzz::kArraysAsObjects);
            const bool shown = logic.Dispatch([&] { logic.Start(args); });
            orvane::SetDefaultArraysAsObjects(false);
            settled();
            if (!shown)
                FUZZ_CHECK(isFloatError(errors.last), errors.last);

            // Every node expanded, as far as the bound allows.
            for (kavelo::TJSONNode* n = tree.FirstTopLevel(); n && tree.NodeCount() < kMaxNodes; n = n->GetNext()) {
                const bool ok = logic.Dispatch([&] { tree.Expand(n); });
                FUZZ_CHECK(ok, "expanding a node failed: " + errors.last);
                settled();
                FUZZ_CHECK(n->ChildrenLoaded() || !n->HasChildren());
            }
            for (kavelo::TJSONNode* n = tree.FirstTopLevel(); n; n = n->GetNext()) {
                seen.append(size_t(n->Level()), ' ');
                seen += n->HasChildren() ? "+" : "-";
                seen += n->Caption();
                seen += '\n';
            }

            // Every copy command on some 64 nodes spread over the tree: copying a document's value
            // writes its whole text, so doing it on every node would cost the square of the size.
            const size_t stride = std::max<size_t>(1, tree.NodeCount() / 64);
            size_t visited = 0;
            for (kavelo::TJSONNode* n = tree.FirstTopLevel(); n; n = n->GetNext()) {
                if (visited++ % stride != 0)
                    continue;
                tree.Select(n);
                FUZZ_CHECK(tree.Selected() == n);
                FUZZ_CHECK(logic.Dispatch([&] { logic.CopyCaption(); }));
                FUZZ_CHECK(clipboard.text == n->Caption(), "Copy did not copy the caption");
                for (auto command : {&kavelo::TfrmKaveloLogic::CopyValue,
                                     &kavelo::TfrmKaveloLogic::CopyOnDoubleClick,
                                     &kavelo::TfrmKaveloLogic::CopyPath}) {
                    clipboard.text = "(nothing)";
                    if (!logic.Dispatch([&] { (logic.*command)(); })) {
                        FUZZ_CHECK(isConversionError(errors.last), errors.last);
                        seen += "error: " + errors.last + "\n";
                    } else {
                        seen += "copied: " + clipboard.text + "\n";
                    }
                    settled();
                }
            }

            // Searches both ways, from nothing selected and from where the last one stopped.
            logic.SetFindText(pattern);
            tree.Select(nullptr);
            const kavelo::CaptionMatcher matcher(pattern);
            for (int i = 0; i < 6; ++i) {
                const bool forward = (i < 3) != bool(mode & kBackwardFirst);
                kavelo::TJSONNode* before = tree.Selected();
                FUZZ_CHECK(logic.Dispatch([&] { logic.Search(forward); }), "search failed: " + errors.last);
                settled();
                kavelo::TJSONNode* after = tree.Selected();
                FUZZ_CHECK((after == nullptr) == (tree.TopLevelCount() == 0));
                seen += "found:";
                for (const kavelo::TJSONNode* a = after; a; a = a->Parent())
                    seen += " / " + a->Caption();
                seen += '\n';
                if (after && after != before && before)
                    FUZZ_CHECK(matcher.Matches(after->Caption()), "the search stopped on a node that does not match");
            }
            char enter = '\r';
            FUZZ_CHECK(logic.Dispatch([&] { logic.FindBoxKeyPress(enter); }));
            FUZZ_CHECK(enter == 0);
            settled();
        }
        return seen;
    };
    const std::string made = run(false);
    const std::string flat = run(true);
    FUZZ_CHECK(flat == made, "read from the flat record, the tree shows otherwise:\n" + flat + "\nagainst\n" + made);
    std::remove(name.c_str());
    return 0;
}
