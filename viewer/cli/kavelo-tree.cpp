// kavelo-tree: the viewer's tree without a window. Builds the tree as the window's start-up
// does, then prints it, or runs searches over it and prints where each one ends.
#include "orvane/load.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "tools/common/process_exit.h"
#include "viewer/cli/console_services.h"
#include "tools/common/command_line.h"
#include "tools/common/console_output.h"
#include "tools/common/console_text.h"
#include "viewer/loader.h"
#include "viewer/messages.h"
#include "viewer/node_path.h"
#include "viewer/services.h"
#include "viewer/session.h"
#include "viewer/shown_rows.h"

#include <climits>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kProgram[] = "kavelo-tree";

constexpr char kUsage[] =
    "Usage: kavelo-tree [--all] [--paths] [--lines] [--comments] [--codepage=1252|65001] [--threads=N] [--goto=PATH] [--find=TEXT [--back] [--times=N]] FILE...\n"
    "  or:  kavelo-tree --help | --version\n";

constexpr char kHelp[] =
    "Usage: kavelo-tree [--all] [--paths] [--lines] [--comments] [--codepage=1252|65001] [--threads=N] [--goto=PATH] [--find=TEXT [--back] [--times=N]] FILE...\n"
    "  or:  kavelo-tree --help | --version\n"
    "\n"
    "Builds the viewer's tree from the files as its start-up does and prints it, one line per\n"
    "node in pre-order, children of expanded nodes only: two spaces per level, a marker (\"- \"\n"
    "expanded, \"+ \" bearing the has-children mark and collapsed, two spaces otherwise), and the\n"
    "caption in UTF-8. A FILE of \"-\" reads standard input as a plain file. Files are read as the\n"
    "window reads them: JSON Lines for names ending in \".jsonl\", \".ndjson\" or \".ldjson\" (also\n"
    "before \".jsonz\"), comments allowed in names ending in \".jsonc\". A parse error is reported\n"
    "as \"kavelo-tree: FILE:LINE:COLUMN: message\"; the tree then shows what was parsed before it\n"
    "(the items of the root object stored before the error, the records of JSON Lines before the\n"
    "broken line; an array still open at the error is lost, so an array file shows no array).\n"
    "\n"
    "Options (anywhere on the line; a unique abbreviation will do):\n"
    "  --all            expand every node that bears the mark first, as a user opening each one\n"
    "  --codepage=CP    the ANSI code page of captions and texts: 1252 or 65001 (default: 1252\n"
    "                   when the locale's character set is a single-byte one, else 65001)\n"
    "  --find=TEXT      instead of the tree, run Search Next with TEXT in the find box, starting\n"
    "                   with nothing selected, and print the selected node's path (captions from\n"
    "                   its top-level node down, joined by \" / \"), or \"(none)\", after each run\n"
    "  --goto=PATH      instead of the tree, run Go to path (the window's Ctrl+L) with PATH in jq\n"
    "                   syntax, as --paths writes it, and print the selected node as --find does;\n"
    "                   with --find, the searches start from the node it selected\n"
    "  --paths          after each caption, a tab and the node's path in jq syntax (the window's\n"
    "                   Copy path, Ctrl+Alt+C), for nodes that have one; with --find, print the\n"
    "                   jq path of the selected node instead of its captions, or \"(none)\"\n"
    "  --lines          read every FILE (standard input too) as JSON Lines: the array of its\n"
    "                   records, one per line that is not blank\n"
    "  --comments       skip // and /* */ comments outside strings in every FILE\n"
    "  --threads=N      load a text of 8 MiB or more that starts with \"[\" on N threads, the\n"
    "                   calling one included (1: on it alone; 0, the default: one per core, at\n"
    "                   most 16); the tree is the same either way\n"
    "  --back           run Search Previous instead\n"
    "  --times=N        run the search N times (default 1)\n"
    "  -h, --help       show this text\n"
    "  --version        the program's name and version\n"
    "  --               the arguments after it are all files\n"
    "\n"
    "Message boxes and error reports go to stderr. Exit status: 0; 1 when a message box was\n"
    "shown; 2 when an error was reported, when memory ran out (the program stops there), when\n"
    "standard output cannot be written, or when the command line is wrong. A reader that goes away\n"
    "(kavelo-tree FILE | head -1) ends the program through SIGPIPE, as it ends other filters; with\n"
    "SIGPIPE ignored, the failed write is reported and the status is 2. On a terminal, control\n"
    "characters of captions and paths are shown as \"?\"; to a file or a pipe every byte is written\n"
    "as it is.\n";

constexpr kavelo::ProgramText kText = {kProgram, kUsage, kHelp};

class Output {
public:
    Output() { buffer_.reserve(1 << 16); }
    ~Output() { flush(); }
    void add(std::string_view s)
    {
        buffer_.append(s);
        flushWhenFull();
    }
    // The buffer itself, to write a line into in place; flushWhenFull() after each line.
    std::string& buffer() noexcept { return buffer_; }
    void flushWhenFull()
    {
        if (buffer_.size() >= (1 << 16))
            flush();
    }
    void flush()
    {
        kavelo::WriteStandardOutput(kProgram, buffer_);
        buffer_.clear();
    }

private:
    std::string buffer_;
};

// A caption or path as printed: on a terminal its control characters are shown as "?" (a key
// holding ESC ] 0 ; ... BEL would set the terminal's title); to a file or a pipe it goes as it is.
bool g_terminal = false;

std::string shown(std::string utf8)
{
    if (g_terminal)
        return kavelo::VisibleOnTerminal(utf8);
    return utf8;
}

// Code-page text as printed: as it is when it is UTF-8 already or plain ASCII, which most
// captions are, else converted.
void appendPrinted(std::string& out, std::string_view narrow)
{
    if (!g_terminal) {
        unsigned char any = 0;
        for (char c : narrow)
            any |= static_cast<unsigned char>(c);
        if (any < 0x80 || orvane::platform::codePage() == orvane::platform::CP_UTF8) {
            out.append(narrow);
            return;
        }
    }
    out += shown(kavelo::CodePageToUtf8(narrow));
}

// One node's line: its level's indent, its marker and its caption (and its path), written
// straight into the output's buffer.
void printNode(Output& out, std::string& caption, const kavelo::TJSONNode* node, uint32_t level, bool paths)
{
    std::string& line = out.buffer();
    line.append(size_t(level) * 2, ' ');
    if (node->Expanded() && node->HasChildNodes())
        line += "- ";
    else if (node->HasChildren() && !node->Expanded())
        line += "+ ";
    else
        line += "  ";
    caption.clear();
    node->AppendCaption(caption);
    appendPrinted(line, caption);
    if (paths) {
        if (auto path = kavelo::NodePath(node)) {
            line += '\t';
            appendPrinted(line, *path);
        }
    }
    line += '\n';
    out.flushWhenFull();
}

// The shown rows, each node made only for its line when nothing made it before (a top level
// of millions of elements costs the document, not a node per line).
void printTree(kavelo::TNodeTree& tree, bool paths)
{
    Output out;
    std::string line;
    kavelo::ShownRows rows;
    rows.SetTree(&tree);
    rows.Ensure();
    for (size_t r = 0; r < rows.size(); ++r) {
        const bool made = tree.IsMade(rows.ParentOf(r), int(rows.ChildRowOf(r)));
        kavelo::TJSONNode* node = rows[r];
        printNode(out, line, node, rows.Level(r), paths);
        if (!made)
            tree.Unmake(node);
    }
}

using Dispatch = std::function<void(const std::function<void()>&)>;

// --all: every node bearing the mark expanded as the walk reaches it, in pre-order over the
// nodes as they come into being (as a user opening each one), and printed as the whole tree
// would print afterwards, since an expansion changes nothing but the node's own subtree. The
// subtree of each node the walk expanded is dropped once it is printed, and a node without
// children once it is passed, so that the walk holds the nodes of its path, not a node per line.
void printExpandingAll(kavelo::TNodeTree& tree, bool paths, const Dispatch& dispatch)
{
    Output out;
    std::string line;
    struct Above {
        kavelo::TJSONNode* node;
        bool shown; // whether the node's own line was printed
        bool marked;
        kavelo::TNodeTree::NodeMark mark;
    };
    std::vector<Above> path;
    bool shown = true;
    for (kavelo::TJSONNode* n = tree.FirstTopLevel(); n;) {
        Above here{n, shown, false, {}};
        if (n->HasChildren() && !n->Expanded()) {
            if (!n->HasChildNodes()) {
                here.mark = tree.MarkBefore(n);
                here.marked = true;
            }
            dispatch([&] { tree.Expand(n); });
        }
        if (shown)
            printNode(out, line, n, uint32_t(path.size()), paths);
        if (n->HasChildNodes()) {
            // Children of a node left collapsed are walked (and expanded) as before, not printed.
            shown = shown && n->Expanded();
            path.push_back(here);
            n = n->FirstChild();
            continue;
        }
        if (here.marked)
            tree.DropSince(here.mark);
        for (;;) {
            // A node done with goes unless it holds state (children, an expansion): the levels
            // the start-up listed cost no node per line either.
            kavelo::TJSONNode* next = n->NextSibling();
            tree.Unmake(n);
            if (next) {
                n = next;
                break;
            }
            if (path.empty()) {
                n = nullptr;
                break;
            }
            const Above up = path.back();
            path.pop_back();
            shown = up.shown;
            if (up.marked)
                tree.DropSince(up.mark);
            n = up.node;
        }
    }
}

// The node's jq path, "(none)" for no node or a node without one.
std::string jqPathOf(const kavelo::TJSONNode* node)
{
    const auto path = kavelo::NodePath(node);
    return path ? shown(kavelo::CodePageToUtf8(*path)) : "(none)";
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
        s += shown(kavelo::CodePageToUtf8((*it)->Caption()));
    }
    return s;
}

// Running out of memory anywhere ends the program with the error report's text, once.
std::string g_outOfMemoryText;

[[noreturn]] void outOfMemory() noexcept
{
    std::fflush(stdout);
    kavelo::WriteStandardError(g_outOfMemoryText);
    kavelo::ExitNow(kProgram, kavelo::kFailureStatus);
}

int run(int argc, char** argv)
{
    bool all = false;
    bool paths = false;
    bool back = false;
    bool find = false;
    bool lines = false;
    bool comments = false;
    std::string findText;
    std::optional<std::string> gotoPath;
    long times = 1;
    unsigned threads = 0;
    auto flag = [](bool& to) {
        return [&to](const std::string&) {
            to = true;
            return std::string();
        };
    };
    const kavelo::ParsedCommandLine parsed = kavelo::ParseCommandLine(argc, argv, {
        {"all", false, flag(all)},
        {"back", false, flag(back)},
        {"paths", false, flag(paths)},
        {"lines", false, flag(lines)},
        {"comments", false, flag(comments)},
        kavelo::CodePageOption(),
        kavelo::ThreadsOption(threads),
        {"find", true, [&](const std::string& value) {
             find = true;
             findText = value;
             return std::string();
         }},
        {"goto", true, [&](const std::string& value) {
             gotoPath = value;
             return std::string();
         }},
        {"times", true, [&](const std::string& value) {
             if (!kavelo::ParseCount(value, 0, LONG_MAX, times))
                 return "bad count: " + value;
             return std::string();
         }},
    });
    if (parsed.action != kavelo::ParsedCommandLine::Action::Run)
        return kavelo::AnswerCommandLine(parsed, kText);
    if ((back || times != 1) && !find) {
        kavelo::ParsedCommandLine bad;
        bad.action = kavelo::ParsedCommandLine::Action::BadCommandLine;
        bad.complaint = "--back and --times go with --find";
        return kavelo::AnswerCommandLine(bad, kText);
    }

    g_terminal = kavelo::StandardOutputIsTerminal();
    kavelo::StderrMessageBox box;
    kavelo::StderrErrorReport errors;
    kavelo::NoClipboard clipboard;
    kavelo::NoWaitCursor cursor;
    kavelo::TfrmKaveloLogic session(box, clipboard, cursor, errors);
    kavelo::TNodeTree& tree = session.Tree();
    // The code page of --codepage is the process's (captions are narrowed in it); loading takes
    // it from there.
    orvane::ParseOptions parseOptions;
    parseOptions.lines = lines;
    parseOptions.comments = comments;
    parseOptions.threads = threads;
    session.SetParseOptions(parseOptions);
    session.SetFileLoader([&box](const std::string& fileName, kavelo::IMessageBox& messages,
                                 const orvane::ParseOptions& options) {
        orvane::LoadResult loaded = fileName == "-" ? orvane::LoadBytes(orvane::ReadStandardInput(), options)
                                                    : orvane::LoadFile(fileName, options);
        // Damaged compressed data in the window's box; a parse error as compilers give theirs.
        if (loaded.damage)
            messages.ShowMessage(kavelo::LoadErrorMessage(fileName, *loaded.damage), kavelo::kAppTitle);
        if (loaded.error) {
            box.shown = true;
            std::fflush(stdout);
            kavelo::WriteStandardError(kavelo::ParseErrorText(kProgram, fileName, *loaded.error, loaded.errorPlace));
        }
        return std::move(loaded.document);
    });
    // The window reports each failed event and goes on; here memory running out ends it all.
    auto dispatch = [&](const std::function<void()>& handler) {
        session.Dispatch([&] {
            try {
                orvane::platform::orOutOfMemory(handler);
            } catch (const orvane::platform::EOutOfMemory&) {
                outOfMemory();
            }
        });
    };

    dispatch([&] { session.Start(parsed.operands); });

    // Printing every node streams: nothing is kept of what was printed.
    const bool streamAll = all && !find && !gotoPath;
    if (all && !streamAll) {
        // Pre-order over the nodes as they come into being, so that every new child is visited.
        for (kavelo::TJSONNode* node = tree.FirstTopLevel(); node; node = node->GetNext()) {
            if (node->HasChildren() && !node->Expanded())
                dispatch([&] { tree.Expand(node); });
        }
    }

    auto printSelected = [&](Output& out) {
        out.add(paths ? jqPathOf(tree.Selected()) : pathOf(tree.Selected()));
        out.add("\n");
    };
    if (gotoPath) {
        // The command line is UTF-8.
        const std::u16string path = orvane::platform::widen(*gotoPath, orvane::platform::CP_UTF8);
        dispatch([&] { session.GoToPath(path); });
        if (!find) {
            Output out;
            printSelected(out);
        }
    }
    if (find) {
        // The find box holds code-page text; the command line is UTF-8.
        session.SetFindText(orvane::platform::narrow(orvane::platform::widen(findText, orvane::platform::CP_UTF8)));
        Output out;
        for (long i = 0; i < times; ++i) {
            dispatch([&] { back ? session.SearchPrevious() : session.SearchNext(); });
            printSelected(out);
        }
    } else if (streamAll) {
        printExpandingAll(tree, paths, dispatch);
    } else if (!gotoPath) {
        printTree(tree, paths);
    }
    kavelo::FlushStandardOutput(kProgram);
    // The tree and its documents go with the process.
    return kavelo::EndWithoutTeardown(errors.shown ? 2 : box.shown ? 1 : 0);
}

} // namespace

int main(int argc, char** argv)
{
    kavelo::GuardStandardStreams();
    try {
        // Made now, while there is memory for it.
        g_outOfMemoryText = kavelo::StandardErrorText(orvane::platform::EOutOfMemory().message()) + "\n";
        return orvane::platform::orOutOfMemory([&] { return run(argc, argv); });
    } catch (const orvane::platform::EOutOfMemory&) {
        outOfMemory();
    }
}
