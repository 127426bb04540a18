// kavelo-tree: the viewer's tree without a window. Builds the tree as the window's start-up
// does, then prints it, or runs searches over it and prints where each one ends.
#include "orvane/load.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "orvane_access.h"
#include "tools/common/process_exit.h"
#include "viewer/caption/caption_text.h"
#include "viewer/caption/captions.h"
#include "viewer/cli/console_services.h"
#include "viewer/cli/ordered_work.h"
#include "viewer/expansion.h"
#include "tools/common/command_line.h"
#include "tools/common/console_output.h"
#include "tools/common/console_text.h"
#include "viewer/loader.h"
#include "viewer/messages.h"
#include "viewer/node_path.h"
#include "viewer/services.h"
#include "viewer/session.h"
#include "viewer/shown_rows.h"

#include <algorithm>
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

// Opens with the same two usage lines as kUsage, so a new option has to be added to both texts as
// well as to the option table in run.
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

// A shown row's line, its node made only for it when nothing made it before.
void printRow(Output& out, std::string& caption, kavelo::TNodeTree& tree, const kavelo::ShownRows& rows, size_t r,
              bool paths)
{
    const bool made = tree.IsMade(rows.ParentOf(r), int(rows.ChildRowOf(r)));
    kavelo::TJSONNode* node = rows[r];
    printNode(out, caption, node, rows.Level(r), paths);
    if (!made)
        tree.Unmake(node);
}

// The shown rows that are all the children of one parent, a range read from a record: the lines
// of the rows whose nodes were not made are written on several threads, in pieces, straight from
// the record as their nodes would write them, and printed in order. A row whose node was made, or
// whose caption needs its node (an object the record cannot list in order), or whose line runs
// out of memory on a worker, is printed through its node, in its place.
//
// Where the pieces start is found on the threads too, since a walk over millions of children is
// itself a good part of the work: the container's words are cut evenly, each cut moved to a word
// where a child seems to start (orvane::access::FlatGuessStart), and each piece walked from its
// cut up to the next. Pieces are taken in order from where the one before ended for certain (the
// first child at or past its end cut): a piece whose walk stood on that word is counted from
// there, as its walk is the children's own from there on; else its children are walked again
// from that word, on the calling thread.
class RunFromRecord {
public:
    RunFromRecord(Output& out, kavelo::TNodeTree& tree, const kavelo::ShownRows& rows, const kavelo::ValueRange& range,
                  size_t first)
        : out_(out), tree_(tree), rows_(rows), range_(range), first_(first), parent_(rows.ParentOf(first)),
          level_(rows.Level(first))
    {
    }

    void Print(unsigned workers)
    {
        const orvane::access::FlatWalk walk(*range_.record, range_.flat);
        const uint64_t start = walk.NextWord();
        const uint64_t span = walk.EndWord() - start;
        const size_t pieces = (range_.count + kRows - 1) / kRows;
        // The cuts, and then where each piece starts for certain.
        std::vector<uint64_t> cuts(pieces + 1);
        for (size_t i = 0; i <= pieces; ++i)
            cuts[i] = orvane::access::FlatGuessStart(*range_.record, range_.flat, start + span * i / pieces);
        plans_.assign(pieces, Plan());
        kavelo::OrderedWork find;
        find.pieces = pieces;
        find.ahead = pieces;
        find.plan = [](size_t) {};
        find.make = [&](size_t i) {
            orvane::access::FlatWalk w(*range_.record, range_.flat);
            w.StartAt(cuts[i], 0);
            Plan& p = plans_[i];
            const uint64_t target = cuts[i + 1];
            bool astray = false;
            while (!astray && w.NextWord() < target) {
                const uint64_t at = w.NextWord();
                if (p.path.size() == kPath) {
                    astray = !w.RunTo(target) && w.NextWord() < target;
                    break;
                }
                p.path.push_back(at);
                w.RunTo(at + 1);
                astray = w.NextWord() <= at;
            }
            p.walked = !astray;
            p.count = uint32_t(w.Position() + 1);
            p.reached = w.NextWord();
        };
        uint64_t word = start; // where the next piece starts for certain, and its child
        uint32_t child = 0;
        find.take = [&](size_t i) {
            Plan& p = plans_[i];
            p.word = word;
            p.child = child;
            // The walk from the cut is the children's own from where it meets the true start.
            const auto met = std::lower_bound(p.path.begin(), p.path.end(), word);
            if (p.walked && met != p.path.end() && *met == word) {
                p.count -= uint32_t(met - p.path.begin());
                word = p.reached;
            } else if (word >= cuts[i + 1]) {
                p.count = 0;
            } else {
                orvane::access::FlatWalk w(*range_.record, range_.flat);
                w.StartAt(word, 0);
                w.RunTo(cuts[i + 1]);
                p.count = uint32_t(w.Position() + 1);
                word = w.NextWord();
            }
            child += p.count;
            std::vector<uint64_t>().swap(p.path);
        };
        kavelo::RunInOrder(find, workers);

        kavelo::OrderedWork work;
        work.pieces = pieces;
        work.ahead = size_t(workers + 1) * 4;
        slots_.resize(work.ahead);
        work.plan = [this](size_t i) { plan(plans_[i]); };
        work.make = [this](size_t i) { make(plans_[i], slots_[i % slots_.size()]); };
        work.take = [this](size_t i) { take(plans_[i], slots_[i % slots_.size()]); };
        kavelo::RunInOrder(work, workers);
    }

    // Children a piece holds, about: enough that taking a piece costs little beside making it.
    static constexpr size_t kRows = 2048;

private:
    struct Plan {
        uint64_t word = 0;       // where the record's walk reads its first child
        uint32_t child = 0;      // and that child's row among the parent's children
        uint32_t count = 0;      // children
        uint32_t fromRecord = 0; // the first ones, whose nodes were not made
        // Where the walk from its cut stood first, how far it went, and whether it went there
        // without leaving the container.
        std::vector<uint64_t> path;
        uint64_t reached = 0;
        bool walked = false;
    };
    // Words of a walk from a cut kept: a walk from a wrong cut (inside a child) meets the
    // children's own walk where that child ends, within a few dozen steps for most lists.
    static constexpr size_t kPath = 256;
    // Apart from its neighbours' cache lines: the threads making them write their texts at once.
    struct alignas(128) Slot {
        uint32_t ready = 0; // the first rows, whose lines are written in text
        std::string text;
        std::string caption; // room for one caption
    };

    // The children made from the record: those up to the first whose node was made.
    void plan(Plan& p)
    {
        const uint32_t made = uint32_t(tree_.NextMadeChild(parent_, int(p.child)));
        p.fromRecord = std::min(p.count, made - p.child);
    }

    void make(const Plan& p, Slot& s) noexcept
    {
        const kavelo::ValueRange& range = range_;
        orvane::access::FlatWalk walk(*range.record, range.flat);
        walk.StartAt(p.word, p.child);
        const int cp = orvane::platform::codePage();
        s.ready = 0;
        s.text.clear();
        for (uint32_t k = 0; k < p.fromRecord; ++k) {
            walk.Next();
            kavelo::RangeChild child;
            child.range = &range;
            child.row = p.child + k;
            child.flat = walk.Value();
            child.value = kavelo::TNodeTree::InSlot(range.slot, child.flat);
            child.keyWord = walk.KeyWord();
            const size_t before = s.text.size();
            try {
                if (kavelo::RangeChildNeedsNode(range, child))
                    return;
                s.text.append(size_t(level_) * 2, ' ');
                s.text += kavelo::caption::MarkOfValue({range.record, child.flat}) ? "+ " : "  ";
                // The caption's room is kept at its largest, not cut to each caption.
                kavelo::caption::CaptionText text(s.caption, 0);
                kavelo::AppendRangeChildLabel(child, text, cp);
                kavelo::AppendRangeChildValue(child, text, cp);
                appendPrinted(s.text, text.view());
                s.text += '\n';
            } catch (...) {
                s.text.resize(before);
                return;
            }
            s.ready = k + 1;
        }
    }

    void take(const Plan& p, Slot& s)
    {
        out_.add(s.text);
        for (uint32_t k = s.ready; k < p.count; ++k)
            printRow(out_, caption_, tree_, rows_, first_ + p.child + k, false);
    }

    Output& out_;
    kavelo::TNodeTree& tree_;
    const kavelo::ShownRows& rows_;
    const kavelo::ValueRange& range_;
    size_t first_;
    const kavelo::TJSONNode* parent_;
    uint32_t level_;
    std::vector<Plan> plans_;
    std::vector<Slot> slots_;
    std::string caption_;
};

// Whether the rows [first, end) of one run are all the children of their parent, read from a
// record as a range, so that their lines can be written apart from their nodes.
bool runFromRecord(const kavelo::TNodeTree& tree, const kavelo::ShownRows& rows, size_t first, size_t end,
                   kavelo::ValueRange& range)
{
    if (end - first < 2 * RunFromRecord::kRows || rows.ChildRowOf(first) != 0 || tree.SearchPassedIfAny())
        return false;
    if (!kavelo::RangeOfChildren(tree, rows.ParentOf(first), range) || range.count != end - first)
        return false;
    return range.kind == kavelo::ValueRange::FlatItems || range.kind == kavelo::ValueRange::FlatElements;
}

// The shown rows, each node made only for its line when nothing made it before (a top level
// of millions of elements costs the document, not a node per line); long runs of rows read from
// a record on `threads` threads (see RunFromRecord).
void printTree(kavelo::TNodeTree& tree, bool paths, unsigned threads)
{
    Output out;
    std::string line;
    kavelo::ShownRows rows;
    rows.SetTree(&tree);
    rows.Ensure();
    for (size_t r = 0; r < rows.size();) {
        const size_t end = rows.RunEnd(r);
        kavelo::ValueRange range;
        if (!paths && threads > 1 && runFromRecord(tree, rows, r, end, range)) {
            RunFromRecord(out, tree, rows, range, r).Print(threads - 1);
            r = end;
            continue;
        }
        for (; r < end; ++r)
            printRow(out, line, tree, rows, r, paths);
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

// Joins the captions from the top-level node down to this one. Parent links lead only upwards, so
// the chain is gathered first and then read in reverse.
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

// Has to work when no memory is left, so it writes a text that main prepared at the start and ends
// the process without returning to the caller.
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
        printTree(tree, paths, orvane::access::WorkThreadsWanted(threads));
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
        // Covers memory running out outside the dispatched handlers, for example while the tree is
        // being printed; inside them, the catch in run's dispatch ends the program first.
        return orvane::platform::orOutOfMemory([&] { return run(argc, argv); });
    } catch (const orvane::platform::EOutOfMemory&) {
        outOfMemory();
    }
}
