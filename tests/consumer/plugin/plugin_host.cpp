// Prints each file as compact JSON through the plugin, or the error loading it raised.
#include "json_plugin.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            std::printf("%s\n", CompactJson(argv[i]).c_str());
        } catch (const std::exception& e) {
            std::printf("%s: %s\n", argv[i], e.what());
            status = 1;
        }
    }
    return status;
}
