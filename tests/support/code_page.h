// The code page is process-wide: tests that change it put the previous one back.
#pragma once

#include "orvane/platform/codepage.h"

namespace orvane::platform::testing {

// Sets the code page for the length of a scope.
class CodePageScope {
public:
    explicit CodePageScope(int cp) : old_(orvane::platform::codePage()) { orvane::platform::setCodePage(cp); }
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;
    ~CodePageScope() { orvane::platform::setCodePage(old_); }

private:
    int old_;
};

} // namespace orvane::platform::testing
