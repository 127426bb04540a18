// What the viewer's logic needs of the desktop, as small interfaces: the window implements them
// with Qt, the tools and tests with their own.
#pragma once

#include <exception>
#include <string>

namespace kavelo {

// A modal message box with an error icon and one OK button. Texts are narrow (code page).
struct IMessageBox {
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;

protected:
    ~IMessageBox() = default;
};

// The system clipboard's plain-text item. Raises EClipboardException when it cannot be opened.
struct IClipboard {
    virtual void SetText(const std::string& narrowText) = 0;

protected:
    ~IClipboard() = default;
};

// The application-wide wait cursor.
struct IWaitCursor {
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;

protected:
    ~IWaitCursor() = default;
};

// The standard report of an error that left an event handler or the start-up.
struct IErrorReport {
    virtual void ReportError(const std::string& message) = 0;

protected:
    ~IErrorReport() = default;
};

} // namespace kavelo
