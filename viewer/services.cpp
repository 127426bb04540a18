#include "viewer/services.h"

#include "orvane/platform/errors.h"

#include <new>

namespace kavelo {

std::string StandardErrorText(std::string message)
{
    // Compared as unsigned bytes: a message ending in a character beyond ASCII gets a full stop.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        message += '.';
    return message;
}

std::string ErrorMessage(const std::exception& e)
{
    if (const auto* p = dynamic_cast<const platform::Exception*>(&e))
        return p->message();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return platform::EOutOfMemory().message();
    return e.what();
}

} // namespace kavelo
