/*
 * Writes messages and error reports to standard error through one shared writer, and notes in
 * `shown` that it did.
 */
#include "viewer/cli/console_services.h"

#include "tools/common/console_text.h"

#include <cstdio>

namespace kavelo {

namespace {

void writeLine(const std::string& narrowText)
{
    // Buffered standard output goes out first, so the message follows what was printed before it.
    std::fflush(stdout);
    std::string s = WithLineFeeds(CodePageToUtf8(narrowText));
    s += '\n';
    std::fwrite(s.data(), 1, s.size(), stderr);
}

} // namespace

void StderrMessageBox::ShowMessage(const std::string& text, const std::string& /*caption*/)
{
    shown = true;
    writeLine(text);
}

void StderrErrorReport::ReportError(const std::string& message)
{
    shown = true;
    writeLine(StandardErrorText(message));
}

} // namespace kavelo
