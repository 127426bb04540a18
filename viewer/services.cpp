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

void IClipboard::SetTextFrom(const std::function<void(ITextPieces&)>& write)
{
    TJoinedText joined;
    write(joined);
    SetText(joined.text);
}

std::string ErrorMessage(const std::exception& e)
{
    return orvane::platform::errorMessage(e);
}

} // namespace kavelo
