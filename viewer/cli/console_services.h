// The viewer's desktop services for programs without a window (kavelo-tree, the benchmarks, the
// tests that run the start-up): message boxes and error reports written to standard error, the
// clipboard and the wait cursor doing nothing.
#pragma once

#include "viewer/services.h"

#include <string>

namespace kavelo {

// A message box as a line on standard error: the text in UTF-8 with line feeds for CR LF, after
// whatever standard output holds. `shown` tells whether one was shown.
struct StderrMessageBox final : IMessageBox {
    bool shown = false;
    void ShowMessage(const std::string& text, const std::string& caption) override;
};

// The standard error report (StandardErrorText) as a line on standard error, written as the
// message box writes its text.
struct StderrErrorReport final : IErrorReport {
    bool shown = false;
    void ReportError(const std::string& message) override;
};

struct NoClipboard final : IClipboard {
    void SetText(const std::string&) override {}
};

struct NoWaitCursor final : IWaitCursor {
    void BeginWait() override {}
    void EndWait() override {}
};

} // namespace kavelo
