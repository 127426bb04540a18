// A program of a parent project that stays with C++17: the library's public headers ask no more
// of it, and linking the library does not change its standard.
#include <orvane/errors.h>
#include <orvane/orvane.h>
#include <orvane/platform/codepage.h>
#include <orvane/platform/convert.h>
#include <orvane/platform/errors.h>
#include <orvane/platform/interfaces.h>
#include <orvane/platform/number_format.h>
#include <orvane/platform/variant.h>
#include <orvane/version.h>

#include <cstdio>

#if __cplusplus != 201703L
#error "the library changed this program's C++ standard"
#endif

int main()
{
    orvane::ComPtr<orvane::IOrvane> document = orvane::NewDocument();
    document->Parse(u"{\"a\":[1,2]}");
    std::printf("C++17: %s\n", orvane::platform::narrow(document->ToString()).c_str());
    return 0;
}
