// Locales for tests that a machine may not have installed: en_US.UTF-8, en_US.ISO-8859-1 and
// de_DE.UTF-8, compiled once per test program with localedef (Debian's `locales` package holds the sources)
// into a private folder that LOCPATH names. Where they cannot be made, tests skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace kavelo::testing {

// The folder for LOCPATH, or the empty text when localedef could not make them all. The
// folder goes when the program ends.
inline const std::string& GeneratedLocales()
{
    struct Folder {
        std::string path;
        Folder()
        {
            const std::filesystem::path dir =
                std::filesystem::path(::testing::TempDir()) / ("kavelo_locales_" + std::to_string(::getpid()));
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
            for (const std::string locale : {"en_US.UTF-8", "en_US.ISO-8859-1", "de_DE.UTF-8"}) {
                const size_t dot = locale.find('.');
                const std::string command = "localedef -i " + locale.substr(0, dot) + " -f " + locale.substr(dot + 1) +
                                            " '" + (dir / locale).string() + "' >/dev/null 2>&1";
                if (std::system(command.c_str()) != 0) {
                    std::filesystem::remove_all(dir);
                    return;
                }
            }
            path = dir.string();
        }
        ~Folder()
        {
            if (!path.empty()) {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        }
    };
    static const Folder folder;
    return folder.path;
}

} // namespace kavelo::testing
