// A folder of a test's own under the system's temporary folder, removed with everything in it
// at the end of its scope.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <unistd.h>

namespace orvane::platform::testing {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavelo-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }

    const std::filesystem::path& path() const noexcept { return path_; }
    // The full name of a file in the folder.
    std::string file(const std::string& leaf) const { return (path_ / leaf).string(); }
    // Writes the file's bytes and answers its full name.
    std::string write(const std::string& leaf, std::string_view bytes) const
    {
        const std::string name = file(leaf);
        std::ofstream(name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return name;
    }

private:
    std::filesystem::path path_;
};

} // namespace orvane::platform::testing
