// What the viewer's logic needs of the desktop, as small interfaces: the window implements them
// with Qt, the tools and tests with their own.
#pragma once

#include "viewer/messages.h"

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace kavelo {

// A modal message box with an error icon and one OK button. Texts are narrow (code page).
struct IMessageBox {
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;

protected:
    ~IMessageBox() = default;
};

// Takes a narrow text in pieces, in order (IClipboard::SetTextFrom).
struct ITextPieces {
    virtual void Append(std::string_view piece) = 0;
    // Drops what was appended so far: the text begins again.
    virtual void Restart() = 0;

protected:
    ~ITextPieces() = default;
};

// Pieces joined into one text.
struct TJoinedText final : ITextPieces {
    std::string text;
    void Append(std::string_view piece) override { text.append(piece); }
    void Restart() override { text.clear(); }
};

// The system clipboard's plain-text item. Raises EClipboardException when it cannot be opened.
struct IClipboard {
    virtual void SetText(const std::string& narrowText) = 0;
    // Puts on it the text that write hands to its argument piece by piece, as SetText would put
    // the pieces joined; for texts too large to be held more than once, which an implementation
    // may take in as they come. What write raises leaves the clipboard as it was. This one joins
    // the pieces and calls SetText.
    virtual void SetTextFrom(const std::function<void(ITextPieces&)>& write);

protected:
    ~IClipboard() = default;
};

// The application-wide wait cursor.
struct IWaitCursor {
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;
    // While the wait cursor shows: whether the Escape key is held down, asking the running search
    // to end where it stands. Looks at the key alone; no event is handled meanwhile.
    virtual bool EscapeDown() { return false; }

protected:
    ~IWaitCursor() = default;
};

// The standard report of an error that left an event handler or the start-up. `message` is the
// error's message as raised; the report shows StandardErrorText(message), with an error icon and
// the application's title.
struct IErrorReport {
    virtual void ReportError(const std::string& message) = 0;

protected:
    ~IErrorReport() = default;
};

// What the window shows besides the tree: its title, and the search bar.
struct IViewerWindow {
    virtual void TitleChanged(const std::string& narrowTitle) = 0;
    // Makes the search bar visible, selects the whole text of the find box and gives the find
    // box the keyboard focus.
    virtual void ShowSearchBar() = 0;

protected:
    ~IViewerWindow() = default;
};

// The text of the standard error report: the message, with a full stop appended when its last
// character sorts after "." (so "Cannot open clipboard" gets one, a message ending in ")" or
// "." does not). Used by every implementation of IErrorReport.
std::string StandardErrorText(std::string message);

// The message of an error caught as std::exception: the platform's message, "Out of memory" for
// a failed allocation, what() otherwise.
std::string ErrorMessage(const std::exception& e);

} // namespace kavelo
