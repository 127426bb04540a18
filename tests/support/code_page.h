// The code page is process-wide: tests that change it put the previous one back.
#pragma once

#include "orvane/platform/codepage.h"

namespace platform::testing {

// Sets the code page for the length of a scope.
class CodePageScope {
public:
    explicit CodePageScope(int cp) : old_(platform::codePage()) { platform::setCodePage(cp); }
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;
    ~CodePageScope() { platform::setCodePage(old_); }

private:
    int old_;
};

} // namespace platform::testing
