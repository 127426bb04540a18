// Locales for tests that a machine may not have installed: en_US.UTF-8 and en_US.ISO-8859-1,
// compiled once per test program with localedef (Debian's `locales` package holds the sources)
// into a private folder that LOCPATH names. Where they cannot be made, tests skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace kavelo::testing {

// The folder for LOCPATH, or the empty text when localedef could not make both locales. The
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
            for (const char* charmap : {"UTF-8", "ISO-8859-1"}) {
                const std::string command = "localedef -i en_US -f " + std::string(charmap) + " '" +
                                            (dir / ("en_US." + std::string(charmap))).string() + "' >/dev/null 2>&1";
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
