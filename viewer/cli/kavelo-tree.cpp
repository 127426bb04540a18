// kavelo-tree: the viewer's tree without a window. Builds the tree as the window's start-up
// does, then prints it, or runs searches over it and prints where each one ends.
#include "orvane/platform/codepage.h"
#include "tools/common/console_text.h"
#include "viewer/services.h"
#include "viewer/session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kUsage[] =
    "Usage: kavelo-tree [--all] [--codepage=1252|65001] [--find=TEXT [--back] [--times=N]] FILE...\n"
    "\n"
    "Builds the viewer's tree from the files as its start-up does and prints it, one line per\n"
    "node in pre-order, children of expanded nodes only: two spaces per level, a marker (\"- \"\n"
    "expanded, \"+ \" bearing the has-children mark and collapsed, two spaces otherwise), and the\n"
    "caption in UTF-8.\n"
    "\n"
    "  --all            expand every node that bears the mark first, as a user opening each one\n"
    "  --codepage=CP    the ANSI code page of captions and texts: 1252 or 65001 (default: from\n"
    "                   the locale)\n"
    "  --find=TEXT      instead of the tree, run Search Next with TEXT in the find box, starting\n"
    "                   with nothing selected, and print the selected node's path (captions from\n"
    "                   its top-level node down, joined by \" / \"), or \"(none)\", after each run\n"
    "  --back           run Search Previous instead\n"
    "  --times=N        run the search N times (default 1)\n"
    "  --help           show this text\n"
    "\n"
    "Message boxes and error reports go to stderr. Exit status: 0; 1 when a message box was\n"
    "shown; 2 when an error was reported; 64 for a bad command line.\n";

struct StderrMessageBox final : kavelo::IMessageBox {
    bool shown = false;
    void ShowMessage(const std::string& text, const std::string& /*caption*/) override
    {
        shown = true;
        std::fflush(stdout);
        std::string s = kavelo::WithLineFeeds(kavelo::CodePageToUtf8(text));
        s += '\n';
        std::fwrite(s.data(), 1, s.size(), stderr);
    }
};

struct StderrErrorReport final : kavelo::IErrorReport {
    bool shown = false;
    void ReportError(const std::string& message) override
    {
        shown = true;
        std::fflush(stdout);
        std::string s = kavelo::WithLineFeeds(kavelo::CodePageToUtf8(kavelo::StandardErrorText(message)));
        s += '\n';
        std::fwrite(s.data(), 1, s.size(), stderr);
    }
};

// The clipboard and the cursor are not used here.
struct NoClipboard final : kavelo::IClipboard {
    void SetText(const std::string&) override {}
};
struct NoCursor final : kavelo::IWaitCursor {
    void BeginWait() override {}
    void EndWait() override {}
};

class Output {
public:
    Output() { buffer_.reserve(1 << 16); }
    ~Output() { flush(); }
    void add(std::string_view s)
    {
        buffer_.append(s);
        if (buffer_.size() >= (1 << 16))
            flush();
    }
    void flush()
    {
        if (!buffer_.empty())
            std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
        buffer_.clear();
    }

private:
    std::string buffer_;
};

void printTree(const kavelo::TNodeTree& tree)
{
    Output out;
    std::string line;
    kavelo::TJSONNode* node = tree.FirstTopLevel();
    int depth = 0;
    while (node) {
        line.assign(size_t(depth) * 2, ' ');
        if (node->Expanded() && node->HasChildNodes())
            line += "- ";
        else if (node->HasChildren() && !node->Expanded())
            line += "+ ";
        else
            line += "  ";
        line += kavelo::CodePageToUtf8(node->Caption());
        line += '\n';
        out.add(line);
        // The next shown node: into an expanded node's children, else onwards and upwards.
        if (node->Expanded() && node->HasChildNodes()) {
            node = node->FirstChild();
            ++depth;
            continue;
        }
        while (node && !node->NextSibling()) {
            node = node->Parent();
            --depth;
        }
        if (node)
            node = node->NextSibling();
    }
}

std::string pathOf(const kavelo::TJSONNode* node)
{
    if (!node)
        return "(none)";
    std::vector<const kavelo::TJSONNode*> chain;
    for (const kavelo::TJSONNode* n = node; n; n = n->Parent())
        chain.push_back(n);
    std::string s;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!s.empty())
            s += " / ";
        s += kavelo::CodePageToUtf8((*it)->Caption());
    }
    return s;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

int usageError(const std::string& message)
{
    std::fprintf(stderr, "kavelo-tree: %s\n%s", message.c_str(), kUsage);
    return 64;
}

} // namespace

int main(int argc, char** argv)
{
    bool all = false;
    bool back = false;
    bool find = false;
    std::string findText;
    long times = 1;
    std::vector<std::string> files;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (optionsDone || !startsWith(a, "--")) {
            files.emplace_back(a);
        } else if (a == "--") {
            optionsDone = true;
        } else if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--all") {
            all = true;
        } else if (a == "--back") {
            back = true;
        } else if (startsWith(a, "--codepage=")) {
            const std::string_view cp = a.substr(11);
            if (!kavelo::SetCodePageByName(cp))
                return usageError("unknown code page: " + std::string(cp));
        } else if (startsWith(a, "--find=")) {
            find = true;
            findText = std::string(a.substr(7));
        } else if (startsWith(a, "--times=")) {
            char* end = nullptr;
            const std::string n(a.substr(8));
            times = std::strtol(n.c_str(), &end, 10);
            if (n.empty() || *end || times < 0)
                return usageError("bad count: " + n);
        } else {
            return usageError("unknown option: " + std::string(a));
        }
    }
    if ((back || times != 1) && !find)
        return usageError("--back and --times go with --find");

    StderrMessageBox box;
    StderrErrorReport errors;
    NoClipboard clipboard;
    NoCursor cursor;
    kavelo::TfrmKaveloLogic session(box, clipboard, cursor, errors);
    kavelo::TNodeTree& tree = session.Tree();

    session.Dispatch([&] { session.DoShow(files); });

    if (all) {
        // Pre-order over the nodes as they come into being, so that every new child is visited.
        for (kavelo::TJSONNode* node = tree.FirstTopLevel(); node; node = node->GetNext()) {
            if (node->HasChildren() && !node->Expanded())
                session.Dispatch([&] { tree.Expand(node); });
        }
    }

    if (find) {
        // The find box holds code-page text; the command line is UTF-8.
        session.SetFindText(platform::narrow(platform::widen(findText, platform::CP_UTF8)));
        Output out;
        for (long i = 0; i < times; ++i) {
            session.Dispatch([&] { back ? session.actSearchPrevExecute() : session.actSearchNextExecute(); });
            out.add(pathOf(tree.Selected()));
            out.add("\n");
        }
    } else {
        printTree(tree);
    }
    std::fflush(stdout);
    return errors.shown ? 2 : box.shown ? 1 : 0;
}
