#include "viewer/session.h"

#include "viewer/copy_text.h"
#include "viewer/expansion.h"
#include "viewer/loader.h"
#include "viewer/node_path.h"
#include "viewer/search.h"

namespace kavelo {

namespace {

// The options given, or the library's defaults as they are now. The tree reads what it shows
// straight from a flat record when the parse made one (flatRecord, on by default).
orvane::ParseOptions loadOptions(const std::optional<orvane::ParseOptions>& set)
{
    return set.value_or(orvane::ParseOptions());
}

} // namespace

namespace {

// The wait cursor and an update bracket of the tree, ended on every way out; the cursor first.
struct Busy {
    IWaitCursor& cursor;
    TNodeTree& tree;
    int errors = std::uncaught_exceptions();
    Busy(IWaitCursor& c, TNodeTree& t) : cursor(c), tree(t)
    {
        cursor.BeginWait();
        tree.BeginUpdate();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    ~Busy() noexcept(false)
    {
        cursor.EndWait();
        TreeUpdate::EndUpdateOnExit(tree, errors);
    }
};

} // namespace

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
    const orvane::ParseOptions options = loadOptions(parseOptions_);
    files_ = args;
    stamps_.clear();
    {
        TreeUpdate update(tree_);
        if (args.empty()) {
            tree_.Append(nullptr, kNoFileCaption);
        } else if (args.size() == 1) {
            const std::string& a = args.front();
            setTitle(a + kTitleSuffix);
            FileStamp stamp = StampOf(a);
            orvane::platform::ComPtr<orvane::IOrvane> doc = loadFile_(a, box_, options);
            stamps_.push_back(stamp);
            ShowDocument(tree_, nullptr, *doc);
        } else {
            for (const std::string& a : args) {
                TJSONNode* f = tree_.Append(nullptr, a);
                FileStamp stamp = StampOf(a);
                attachFile(f, loadFile_(a, box_, options));
                stamps_.push_back(stamp);
            }
        }
    }
    TJSONNode* first = tree_.FirstTopLevel();
    if (first && !first->NextSibling())
        tree_.Expand(first);
}

void TfrmKaveloLogic::attachFile(TJSONNode* f, orvane::platform::ComPtr<orvane::IOrvane> doc)
{
    tree_.SetDoc(f, std::move(doc));
    tree_.SetFileNode(f, true);
    tree_.SetHasChildren(f, true);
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
    if (auto write = CopyValueWriter(tree_.Selected()))
        clipboard_.SetTextFrom(*write);
}

void TfrmKaveloLogic::CopyOnDoubleClick()
{
    if (auto write = DoubleClickWriter(tree_.Selected()))
        clipboard_.SetTextFrom(*write);
}

void TfrmKaveloLogic::CopyJson()
{
    if (auto write = CopyJsonWriter(tree_.Selected()))
        clipboard_.SetTextFrom(*write);
}

void TfrmKaveloLogic::CopyPath()
{
    if (auto text = NodePath(tree_.Selected()))
        clipboard_.SetText(*text);
}


void TfrmKaveloLogic::ExpandSubtree(TJSONNode* top)
{
    if (!top)
        return;
    Busy busy(cursor_, tree_);
    // Pre-order over the subtree as its nodes are made: into the children of each node, with a
    // stack of the lists left to finish. Only a node bearing the mark or holding children can
    // expand, so a child not made that does not bear the mark (a leaf) is passed without being
    // made: it costs nothing until it is shown.
    struct Pending {
        TJSONNode* parent;
        int next;
    };
    std::vector<Pending> stack;
    tree_.Expand(top);
    if (top->HasChildNodes())
        stack.push_back(Pending{top, 0});
    while (!stack.empty()) {
        Pending& at = stack.back();
        const int count = at.parent->ChildCount();
        int r = at.next;
        while (r < count && !tree_.ChildBearsMark(at.parent, r) && !(tree_.IsMade(at.parent, r) && at.parent->Child(r)->HasChildNodes()))
            ++r;
        if (r >= count) {
            stack.pop_back();
            continue;
        }
        at.next = r + 1;
        TJSONNode* child = at.parent->Child(r);
        tree_.Expand(child);
        if (child->HasChildNodes())
            stack.push_back(Pending{child, 0});
    }
}

TJSONNode* TfrmKaveloLogic::fileNodeOf(const TJSONNode* node) const noexcept
{
    const TJSONNode* top = node;
    while (top && top->Parent())
        top = top->Parent();
    return top && top->IsFileNode() ? const_cast<TJSONNode*>(top) : nullptr;
}

PathTarget TfrmKaveloLogic::findPath(TJSONNode* file, const std::vector<PathStep>& steps)
{
    return FindNodeAtPath(tree_, file, steps, [this](TJSONNode& node) {
        bool allow = true;
        NodeExpanding(node, allow);
    });
}

void TfrmKaveloLogic::GoToPath(std::u16string_view text)
{
    const size_t first = text.find_first_not_of(u" \t\r\n");
    if (first == std::u16string_view::npos)
        return;
    const std::u16string_view typed = text.substr(first, text.find_last_not_of(u" \t\r\n") + 1 - first);
    const ParsedPath parsed = ParseNodePath(typed);
    if (!parsed.error.empty()) {
        box_.ShowMessage(NotAPathMessage(orvane::platform::narrow(typed), parsed.error), kAppTitle);
        return;
    }
    // The file of the selection first, then the others in order.
    std::vector<TJSONNode*> files;
    if (TJSONNode* top = tree_.FirstTopLevel(); top && top->IsFileNode()) {
        TJSONNode* current = fileNodeOf(tree_.Selected());
        if (!current)
            current = top;
        files.push_back(current);
        for (TJSONNode* f = top; f; f = f->NextSibling())
            if (f != current)
                files.push_back(f);
    } else {
        files.push_back(nullptr);
    }
    TJSONNode* found = nullptr;
    std::string failure;
    {
        Busy busy(cursor_, tree_);
        for (TJSONNode* f : files) {
            PathTarget target = findPath(f, parsed.steps);
            if (target.node) {
                found = target.node;
                break;
            }
            if (failure.empty())
                failure = std::move(target.failure);
        }
    }
    if (!found) {
        box_.ShowMessage(PathNotFoundMessage(orvane::platform::narrow(typed), failure), kAppTitle);
        return;
    }
    tree_.Select(found);
    tree_.RequestFocus();
}

namespace {

// Where a node is, by path, to find it again in a tree made anew: the row of its file among
// several files (-1 with one file) and the steps of its path; for a string part, which has no
// path, the path of its string and its row below it.
struct KeptPlace {
    int fileRow = -1;
    std::vector<PathStep> steps;
    int partRow = -1;
};

std::optional<KeptPlace> placeOf(const TJSONNode* node)
{
    KeptPlace place;
    if (node && !node->HasDoc() && node->Parent()) {
        place.partRow = node->Row();
        node = node->Parent();
    }
    auto steps = NodePathSteps(node);
    if (!steps)
        return std::nullopt;
    place.steps = std::move(*steps);
    const TJSONNode* top = node;
    while (top->Parent())
        top = top->Parent();
    if (top->IsFileNode())
        place.fileRow = top->Row();
    return place;
}

} // namespace

void TfrmKaveloLogic::Reload()
{
    if (files_.empty())
        return;
    bool changed = stamps_.size() != files_.size();
    for (size_t i = 0; !changed && i < files_.size(); ++i)
        changed = !(StampOf(files_[i]) == stamps_[i]);
    if (!changed)
        return;

    cursor_.BeginWait();
    struct EndWait {
        IWaitCursor& cursor;
        ~EndWait() { cursor.EndWait(); }
    } endWait{cursor_};

    // Every file is read before the tree changes, so that a file that cannot be read leaves the
    // window as it was.
    const orvane::ParseOptions options = loadOptions(parseOptions_);
    std::vector<FileStamp> stamps;
    std::vector<orvane::platform::ComPtr<orvane::IOrvane>> docs;
    for (const std::string& f : files_) {
        stamps.push_back(StampOf(f));
        docs.push_back(loadFile_(f, box_, options));
    }

    // Expanded nodes in pre-order, so that each comes after the nodes above it (made nodes alone:
    // the rest cannot be expanded).
    std::vector<KeptPlace> expanded;
    for (const TJSONNode* n = tree_.NextMade(nullptr); n; n = tree_.NextMade(n))
        if (n->Expanded())
            if (auto place = placeOf(n))
                expanded.push_back(std::move(*place));
    const std::optional<KeptPlace> selected = placeOf(tree_.Selected());

    TreeUpdate update(tree_);
    tree_.Clear();
    if (files_.size() == 1) {
        ShowDocument(tree_, nullptr, *docs.front());
    } else {
        for (size_t i = 0; i < files_.size(); ++i)
            attachFile(tree_.Append(nullptr, files_[i]), std::move(docs[i]));
    }
    stamps_ = std::move(stamps);

    auto fileAt = [this](int row) { return row < 0 ? nullptr : tree_.TopLevel(row); };
    for (const KeptPlace& place : expanded)
        if (TJSONNode* node = findPath(fileAt(place.fileRow), place.steps).node)
            tree_.Expand(node);
    if (selected) {
        PathTarget target = findPath(fileAt(selected->fileRow), selected->steps);
        TJSONNode* node = target.node ? target.node : target.reached;
        if (node && target.node && selected->partRow >= 0) {
            tree_.Expand(node);
            if (selected->partRow < node->ChildCount() && !node->Child(selected->partRow)->HasDoc())
                node = node->Child(selected->partRow);
        }
        tree_.Select(node);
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
    FoundCaption found;
    {
        Busy busy(cursor_, tree_);
        found = FindCaption(
            tree_, tree_.Selected(), findText_, forward,
            [this](TJSONNode& node) {
                bool allow = true;
                NodeExpanding(node, allow);
            },
            [this] { return cursor_.EscapeDown(); });
    }
    // Escape ends the search where it stands: the selection stays, the nodes made stay.
    if (found.stopped)
        return;
    tree_.Select(found.node);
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
