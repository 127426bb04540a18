// Loads JSON files as the Kavelo viewer does (byte-order marks, the code page, ".jsonz") and
// prints, for each, its top-level keys and the kind of each value; a parse error is printed with
// its position, and what was parsed before it is still listed.
#include "orvane/load.h"
#include "orvane/orvane.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/convert.h"
#include "orvane/version.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "Usage: load_file FILE...  (orvane %s)\n", ORVANE_VERSION_STRING);
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            orvane::LoadResult loaded = orvane::LoadFile(argv[i]);
            if (loaded.error) {
                std::fprintf(stderr, "%s: %s\n", argv[i], loaded.error->message().c_str());
                status = 1;
            }
            std::printf("%s:\n", argv[i]);
            orvane::ComPtr<orvane::IJSONEnumerator> items =
                orvane::platform::query<orvane::IJSONEnumerable>(loaded.document)->NewEnumerator();
            while (items->MoveNext())
                std::printf("  %s: %s\n", orvane::platform::narrow(items->Key()).c_str(),
                            orvane::platform::varTypeName(items->ValueRef().vt()).c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            status = 2;
        }
    }
    return status;
}
