// The main window's logic without widgets: the node tree with its documents, the title, the
// find box's text, and the handlers of the window's events and commands. The Qt window forwards
// its events here; the tools and tests drive it directly.
//
// Commands are named by what they do (CopyValue, SearchNext, ...); the window's slots, named
// after their control and event (EditCopyValue1Execute, actSearchNextExecute, ...), call them.
//
// Handlers raise errors as they happen. The window runs each one through Dispatch(), which
// reports an error that leaves it through the standard error report and goes on, as the
// toolkit's event dispatch does.
#pragma once

#include "orvane/options.h"
#include "viewer/file_stamp.h"
#include "viewer/node_path.h"
#include "viewer/node_tree.h"
#include "viewer/services.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavelo {

// How start-up turns one argument into a document, with the options of loading: LoadFile unless
// a program sets another.
using FileLoader = std::function<orvane::platform::ComPtr<orvane::IOrvane>(
    const std::string& fileName, IMessageBox& box, const orvane::ParseOptions& options)>;

class TfrmKaveloLogic {
public:
    TfrmKaveloLogic(IMessageBox& box, IClipboard& clipboard, IWaitCursor& cursor, IErrorReport& errors,
                    IViewerWindow* window = nullptr);
    TfrmKaveloLogic(const TfrmKaveloLogic&) = delete;
    TfrmKaveloLogic& operator=(const TfrmKaveloLogic&) = delete;

    TNodeTree& Tree() noexcept { return tree_; }
    const TNodeTree& Tree() const noexcept { return tree_; }
    const std::string& Title() const noexcept { return title_; }
    // The text of the find box, narrow; the window keeps it up to date as the user types.
    const std::string& FindText() const noexcept { return findText_; }
    void SetFindText(std::string text) { findText_ = std::move(text); }
    bool SearchBarVisible() const noexcept { return searchBarVisible_; }

    // Start-up: fills the tree from the command-line arguments (program name excluded); an
    // empty argument counts as nothing, as an empty pair of quotes on a command line. Loads
    // every file; a parse error is shown by the loader's message box; any other error leaves
    // here with the nodes made so far and the update ended.
    void Start(const std::vector<std::string>& args);
    // The loading that Start uses (kavelo-tree reads "-" from standard input through it).
    void SetFileLoader(FileLoader loader) { loadFile_ = std::move(loader); }
    // The options Start loads its files with; until set, the library's defaults as they are
    // when Start runs.
    void SetParseOptions(const orvane::ParseOptions& options) { parseOptions_ = options; }

    // The expanding event (also run directly by the search): makes the node's children on its
    // first run. The tree calls it through its expanding handler.
    void NodeExpanding(TJSONNode& node, bool& allowExpansion);

    // Clipboard commands on the selected node: Copy (its caption), Copy value, and the double
    // click's copy (CopyCaptionText, CopyValueText, DoubleClickText).
    void CopyCaption();
    void CopyValue();
    void CopyOnDoubleClick();
    // Copy path: the selected node's path in jq syntax (NodePath); nothing for a node without
    // a value.
    void CopyPath();
    // Copy JSON: the selected node's value as indented JSON text that changes no number
    // (CopyJsonText); nothing for a node without a value.
    void CopyJson();

    // Go to path: selects the node at a path in jq syntax (ParseNodePath: the syntax Copy path
    // writes), making the nodes on the way as their expansion does, and gives the tree the
    // focus. With several files, the path is looked for in the file of the selected node first
    // (the first file when nothing is selected), then in the others in order. A text that is no
    // path, or a path that leads nowhere, is said in a message box (NotAPathMessage,
    // PathNotFoundMessage) and changes nothing; a blank text does nothing.
    void GoToPath(std::u16string_view path);

    // Reload: when a file of the window changed on disk since it was read (FileStamp), or one
    // could not be read, reads every file again and shows them as start-up does, keeping the
    // expanded nodes and the selection where their paths still exist (a selection whose path
    // is gone goes to the nearest node on its path that is left). Nothing when no file changed,
    // or before start-up, or without files. A parse error is shown as at start-up; any other
    // error of loading leaves here with the window as it was.
    void Reload();

    // Keypad * on a node: expands it and every node below it, making their children, in one
    // update bracket under the wait cursor. A walk, not a recursion.
    void ExpandSubtree(TJSONNode* node);

    // Search commands: Find shows the search bar; Search Next, Search Previous.
    void Find();
    void SearchNext() { Search(true); }
    void SearchPrevious() { Search(false); }
    void Search(bool forward);
    // A key typed into the find box: Enter (13) runs Search Next and becomes 0 so that the box
    // does not take it; every other key passes unchanged.
    void FindBoxKeyPress(char& key);

    // Runs a handler as the event dispatch does: an error that leaves it goes to the error
    // report (its message, StandardErrorText applied by the report). False when it failed.
    bool Dispatch(const std::function<void()>& handler);

private:
    void setTitle(std::string title);
    void attachFile(TJSONNode* fileNode, orvane::platform::ComPtr<orvane::IOrvane> doc);
    // The file node of one of several files that holds the node; none with one file.
    TJSONNode* fileNodeOf(const TJSONNode* node) const noexcept;
    PathTarget findPath(TJSONNode* file, const std::vector<PathStep>& steps);

    IMessageBox& box_;
    IClipboard& clipboard_;
    IWaitCursor& cursor_;
    IErrorReport& errors_;
    IViewerWindow* window_;
    FileLoader loadFile_;
    std::optional<orvane::ParseOptions> parseOptions_;
    TNodeTree tree_;
    std::string title_ = kAppTitle;
    std::string findText_;
    bool searchBarVisible_ = false;
    // The files of start-up, and the stamps of those that were read, in order.
    std::vector<std::string> files_;
    std::vector<FileStamp> stamps_;
};

} // namespace kavelo
