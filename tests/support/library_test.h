// The fixture of tests on the library and above: each runs under Windows-1252 and ends with as
// many library objects alive as it began with.
#pragma once

#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orvane::testing {

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedCodePage_ = orvane::platform::codePage();
        orvane::platform::setCodePage(orvane::platform::CP_WINDOWS_1252);
        live_ = LiveObjectCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(LiveObjectCount(), live_) << "library objects leaked or freed twice";
        orvane::platform::setCodePage(savedCodePage_);
    }

private:
    int savedCodePage_ = 0;
    int64_t live_ = 0;
};

} // namespace orvane::testing
