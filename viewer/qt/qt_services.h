// The desktop services of the viewer's logic, done with Qt: message box, clipboard, wait cursor
// and the standard error report. Narrow texts are widened from the code page for display.
#pragma once

#include "viewer/services.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <stdexcept>
#include <string>
#include <string_view>

namespace kavelo {

// A narrow (code page) text as a QString.
QString WideFromNarrow(std::string_view narrow);

// QMessageBox with the critical icon and one OK button, modal over the given window.
// Holds back room for the message and error boxes from now on, so that a box can still be made
// after memory has run out. Called once at start-up; the boxes reserve it themselves otherwise.
void ReserveRoomForBoxes() noexcept;

class TQtMessageBox final : public IMessageBox {
public:
    explicit TQtMessageBox(QWidget* window = nullptr) : window_(window) {}
    void ShowMessage(const std::string& text, const std::string& caption) override;

private:
    QPointer<QWidget> window_;
};

// The system clipboard's plain text. Text after a NUL byte is dropped, as a plain-text item ends
// at its first NUL. The text is held once, as the UTF-8 bytes that readers are given (Qt hands
// them out as they stand): SetTextFrom converts the pieces into that buffer as they come.
class TQtClipboard final : public IClipboard {
public:
    void SetText(const std::string& narrowText) override;
    void SetTextFrom(const std::function<void(ITextPieces&)>& write) override;
};

// The application-wide override cursor. Nested waits show the wait cursor until the outermost
// one ends.
// Escape is looked at in the keyboard state of the display server (X11), so that a search that
// does not return to the event loop can still be ended; elsewhere it is never down.
class TQtWaitCursor final : public IWaitCursor {
public:
    void BeginWait() override;
    void EndWait() override;
    bool EscapeDown() override;
};

// The standard error box: StandardErrorText of the message, the error icon and the title
// "Kavelo", modal over the given window (when none is given, the active window or else the
// visible main window).
class TQtErrorReport final : public IErrorReport {
public:
    explicit TQtErrorReport(QWidget* window = nullptr) : window_(window) {}
    void setWindow(QWidget* window) { window_ = window; }
    void ReportError(const std::string& message) override;

private:
    QPointer<QWidget> window_;
};

// Starts a new window: a new process of this program with the file names as its arguments,
// started directly (never through a shell, so no name can run anything).
struct IViewerLauncher {
    // Raises ELaunchError when the process cannot be started.
    virtual void StartViewer(const QStringList& fileNames) = 0;

protected:
    ~IViewerLauncher() = default;
};

// The message of a program that could not be started, %s its path.
inline constexpr const char* kCannotStartViewer = "Cannot start \"%s\"";

class ELaunchError : public std::runtime_error {
public:
    explicit ELaunchError(const std::string& program);
};

class TQtViewerLauncher final : public IViewerLauncher {
public:
    void StartViewer(const QStringList& fileNames) override;
};

} // namespace kavelo
