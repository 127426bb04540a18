/*
 * Fills a stamp from one stat call, which follows symbolic links, so a link is stamped as its
 * target.
 */
#include "viewer/file_stamp.h"

#include <sys/stat.h>

namespace kavelo {

FileStamp StampOf(const std::string& fileName) noexcept
{
    FileStamp stamp;
    struct stat info;
    if (::stat(fileName.c_str(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = uint64_t(info.st_dev);
    stamp.inode = uint64_t(info.st_ino);
    stamp.size = int64_t(info.st_size);
    // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

} // namespace kavelo
