// Checks that an action raises one of our errors with an exact message.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace orvane::platform::testing {

// The message of the error E (or one derived from it) that f raises. A test failure, and an
// empty answer, when f raises nothing or another error.
template <class E, class F>
std::string raisedMessage(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.message();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another error: " << e.what();
        return {};
    }
    ADD_FAILURE() << "no error";
    return {};
}

// f raises E (or an error derived from it) whose message is `message`.
template <class E, class F>
void expectError(F&& f, const std::string& message)
{
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.message(), message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another error: " << e.what() << ", expected: " << message;
    }
}

} // namespace orvane::platform::testing
