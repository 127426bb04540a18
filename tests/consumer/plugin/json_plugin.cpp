/*
 * Loads a file, throws the error the result carries, or else narrows the document's text.
 */
#include "json_plugin.h"

#include <orvane/load.h>
#include <orvane/platform/codepage.h>

std::string CompactJson(const std::string& fileName)
{
    orvane::LoadResult loaded = orvane::LoadFile(fileName);
    if (loaded.error)
        throw *loaded.error;
    return orvane::platform::narrow(loaded.document->ToString());
}
