// The viewer's services for benchmarks that run its start-up without a window: message boxes and
// error reports go to standard error, the clipboard and the cursor do nothing.
#pragma once

#include "viewer/services.h"

#include <cstdio>
#include <string>

namespace bench {

struct QuietBox final : kavelo::IMessageBox {
    void ShowMessage(const std::string& text, const std::string&) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};
struct NoClipboard final : kavelo::IClipboard {
    void SetText(const std::string&) override {}
};
struct NoCursor final : kavelo::IWaitCursor {
    void BeginWait() override {}
    void EndWait() override {}
};
struct StderrReport final : kavelo::IErrorReport {
    void ReportError(const std::string& m) override { std::fprintf(stderr, "%s\n", kavelo::StandardErrorText(m).c_str()); }
};

} // namespace bench
