// The parent's own program called orvane.
#include "parent_json.h"

#include <cstdio>

int main()
{
    std::printf("parent: %s\n", Compact(u"{ \"a\" : [1, 2] }").c_str());
    return 0;
}
