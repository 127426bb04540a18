#include "viewer/session.h"

#include "viewer/copy_text.h"
#include "viewer/expansion.h"
#include "viewer/loader.h"
#include "viewer/node_path.h"
#include "viewer/search.h"

namespace kavelo {

TfrmKaveloLogic::TfrmKaveloLogic(IMessageBox& box, IClipboard& clipboard, IWaitCursor& cursor, IErrorReport& errors,
                                 IViewerWindow* window)
    : box_(box), clipboard_(clipboard), cursor_(cursor), errors_(errors), window_(window),
      loadFile_([](const std::string& fileName, IMessageBox& b, const orvane::ParseOptions& options) {
          return LoadFile(fileName, b, options);
      })
{
    tree_.SetExpandingHandler([this](TJSONNode& node, bool& allow) { NodeExpanding(node, allow); });
}

void TfrmKaveloLogic::setTitle(std::string title)
{
    title_ = std::move(title);
    if (window_)
        window_->TitleChanged(title_);
}

void TfrmKaveloLogic::Start(const std::vector<std::string>& givenArgs)
{
    std::vector<std::string> args;
    for (const std::string& a : givenArgs)
        if (!a.empty())
            args.push_back(a);
    const orvane::ParseOptions options = parseOptions_.value_or(orvane::ParseOptions());
    {
        TreeUpdate update(tree_);
        if (args.empty()) {
            tree_.Append(nullptr, kNoFileCaption);
        } else if (args.size() == 1) {
            const std::string& a = args.front();
            setTitle(a + kTitleSuffix);
            orvane::platform::ComPtr<orvane::IOrvane> doc = loadFile_(a, box_, options);
            ShowDocument(tree_, nullptr, *doc);
        } else {
            for (const std::string& a : args) {
                TJSONNode* f = tree_.Append(nullptr, a);
                f->Doc = loadFile_(a, box_, options);
                tree_.SetFileNode(f, true);
                tree_.SetHasChildren(f, true);
            }
        }
    }
    TJSONNode* first = tree_.FirstTopLevel();
    if (first && !first->NextSibling())
        tree_.Expand(first);
}

void TfrmKaveloLogic::NodeExpanding(TJSONNode& node, bool& /*allowExpansion*/)
{
    ExpandNode(tree_, node);
}

void TfrmKaveloLogic::CopyCaption()
{
    if (auto text = CopyCaptionText(tree_.Selected()))
        clipboard_.SetText(*text);
}

void TfrmKaveloLogic::CopyValue()
{
    if (auto text = CopyValueText(tree_.Selected()))
        clipboard_.SetText(*text);
}

void TfrmKaveloLogic::CopyOnDoubleClick()
{
    if (auto text = DoubleClickText(tree_.Selected()))
        clipboard_.SetText(*text);
}

void TfrmKaveloLogic::CopyPath()
{
    if (auto text = NodePath(tree_.Selected()))
        clipboard_.SetText(*text);
}

namespace {

// The wait cursor and an update bracket of the tree, ended on every way out; the cursor first.
struct Busy {
    IWaitCursor& cursor;
    TNodeTree& tree;
    Busy(IWaitCursor& c, TNodeTree& t) : cursor(c), tree(t)
    {
        cursor.BeginWait();
        tree.BeginUpdate();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    ~Busy()
    {
        cursor.EndWait();
        tree.EndUpdate();
    }
};

} // namespace

void TfrmKaveloLogic::ExpandSubtree(TJSONNode* top)
{
    if (!top)
        return;
    Busy busy(cursor_, tree_);
    // Pre-order over the subtree as its nodes are made: into the children just made, else on to
    // the next sibling of the nearest node below top that has one.
    TJSONNode* n = top;
    while (n) {
        tree_.Expand(n);
        if (n->HasChildNodes()) {
            n = n->FirstChild();
            continue;
        }
        while (n != top && !n->NextSibling())
            n = n->Parent();
        n = n == top ? nullptr : n->NextSibling();
    }
}

void TfrmKaveloLogic::Find()
{
    searchBarVisible_ = true;
    if (window_)
        window_->ShowSearchBar();
}

void TfrmKaveloLogic::Search(bool forward)
{
    TJSONNode* found;
    bool stopped = false;
    {
        Busy busy(cursor_, tree_);
        ShouldStop shouldStop;
        if (searchStop_)
            shouldStop = [&] { return stopped = searchStop_->StopRequested(); };
        found = FindCaption(
            tree_, tree_.Selected(), findText_, forward,
            [this](TJSONNode& node) {
                bool allow = true;
                NodeExpanding(node, allow);
            },
            shouldStop);
    }
    if (stopped)
        return;
    tree_.Select(found);
    tree_.RequestFocus();
}

void TfrmKaveloLogic::FindBoxKeyPress(char& key)
{
    if (key != '\r')
        return;
    key = 0;
    SearchNext();
}

bool TfrmKaveloLogic::Dispatch(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        errors_.ReportError(ErrorMessage(e));
        return false;
    }
}

} // namespace kavelo
