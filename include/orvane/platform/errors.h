// The run-time's error types and their messages, in one place (the library's own are in
// orvane/errors.h). Each error carries the narrow message exactly as the user sees it, as
// message() and what(); the message texts live here so that callers and tests can name them.
// All derive from Exception, so one catch of orvane::platform::Exception (or std::exception, with
// errorMessage below) catches every error the library raises.
#pragma once

#include "orvane/platform/export.h"

#include <cstddef>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

ORVANE_API_BEGIN
namespace orvane::platform {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Index errors of cursors and array objects.
class ERangeError : public Exception {
public:
    ERangeError() : Exception("Out of range") {}
};

// A variant that cannot be converted to the kind asked for.
class EVariantTypeCastError : public Exception { using Exception::Exception; };
// An element index outside the bounds of a variant array.
class EVariantBadIndexError : public Exception {
public:
    EVariantBadIndexError() : Exception("Variant or safe array index out of bounds") {}
};
// A variant array that cannot be created (an element type that arrays cannot hold, a negative
// element count).
class EVariantArrayCreateError : public Exception {
public:
    EVariantArrayCreateError() : Exception("Error creating variant or safe array") {}
};
// A text that the decimal-to-floating conversion rejects.
class EConvertError : public Exception { using Exception::Exception; };
class EInvalidPointer : public Exception {
public:
    EInvalidPointer() : Exception("Invalid pointer operation") {}
};
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};
class EFOpenError : public Exception { using Exception::Exception; };
class EZDecompressionError : public Exception {
public:
    EZDecompressionError() : Exception("Error") {}
};

// Message builders for the errors whose text carries a value.
// A number text longer than this is quoted by its start and "..." (a number text never holds
// two points in a row), so that a number of megabytes gives a message of one line.
inline constexpr size_t FLOAT_TEXT_QUOTED_MAX = 64;
inline std::string floatConversionMessage(std::string_view text)
{
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "'" + std::string at -O3.
    std::string message = "'";
    if (text.size() > FLOAT_TEXT_QUOTED_MAX)
        message.append(text.substr(0, FLOAT_TEXT_QUOTED_MAX)).append("...");
    else
        message.append(text);
    message.append("' is not a valid floating point value");
    return message;
}
inline std::string fileOpenMessage(std::string_view path, std::string_view reason)
{
    return "Cannot open file \"" + std::string(path) + "\". " + std::string(reason);
}
inline std::string variantCastMessage(std::string_view from, std::string_view to)
{
    return "Could not convert variant of type (" + std::string(from) + ") into type (" + std::string(to) + ")";
}

[[noreturn]] inline void throwOutOfMemory() { throw EOutOfMemory(); }

// Runs f and returns what it returns. Running out of memory inside it (std::bad_alloc, or the
// std::length_error of a container asked to grow past what it can hold) raises EOutOfMemory in
// its place; every other error passes unchanged. The one translation of a failed allocation into
// the run-time's error, used wherever the standard library allocates.
template <class F>
decltype(auto) orOutOfMemory(F&& f)
{
    try {
        return std::forward<F>(f)();
    } catch (const std::bad_alloc&) {
        throwOutOfMemory();
    } catch (const std::length_error&) {
        throwOutOfMemory();
    }
}

// The message the user sees for an error: a run-time or library error's own message, "Out of
// memory" for a failed allocation, what() for anything else.
inline std::string errorMessage(const std::exception& e)
{
    if (const auto* p = dynamic_cast<const Exception*>(&e))
        return p->message();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return EOutOfMemory().message();
    return e.what();
}

} // namespace orvane::platform
ORVANE_API_END
