// What tells a file that changed on disk from one that did not, for Reload: its identity, size
// and times as the system reports them, taken before the file is read (so that a change while
// it is read shows at the next look).
#pragma once

#include <cstdint>
#include <string>

namespace kavelo {

struct FileStamp {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    // The status change time moves with every write, also when a program sets the modification
    // time back.
    int64_t changedNs = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The file's stamp now; one that does not exist (or cannot be looked at) for a missing file.
FileStamp StampOf(const std::string& fileName) noexcept;

} // namespace kavelo
