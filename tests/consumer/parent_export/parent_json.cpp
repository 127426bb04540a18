/*
 * Parses the text into a fresh document and narrows the text it writes back.
 */
#include "parent_json.h"

#include <orvane/platform/codepage.h>

std::string Compact(std::u16string_view text)
{
    orvane::ComPtr<orvane::IOrvane> document = orvane::NewDocument();
    document->Parse(text);
    return orvane::platform::narrow(document->ToString());
}
