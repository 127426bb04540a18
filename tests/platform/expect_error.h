// Checks that an action raises one of our errors with an exact message.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace platform::testing {

// f raises E (or an error derived from it) whose message is `message`; any other error escapes
// and fails the test.
template <class E, class F>
void expectError(F&& f, const std::string& message)
{
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.message(), message);
    }
}

} // namespace platform::testing
