// Makers of hostile inputs that cost little to make: a zlib stream that inflates to gigabytes,
// a file that claims more bytes than the machine has, a scratch folder that cleans up after itself.
#pragma once

#include "support/temp_folder.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace reliability {

// A scratch folder that cleans up after itself: the support library's.
using ScratchDir = orvane::platform::testing::TempFolder;

// A zlib stream that inflates to `chunks` MiB of the byte `fill`, built from one compressed
// MiB repeated: each copy is a self-contained, byte-aligned run of deflate blocks (a fresh
// compressor ended by a full flush), so the stream is valid, Adler-32 check included, and a few
// kilobytes stand for gigabytes.
inline std::string zlibBomb(uint32_t chunks, char fill = ' ')
{
    const std::string chunk(size_t(1) << 20, fill);
    z_stream s{};
    if (deflateInit2(&s, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string block(deflateBound(&s, uLong(chunk.size())) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    s.avail_in = uInt(chunk.size());
    s.next_out = reinterpret_cast<Bytef*>(block.data());
    s.avail_out = uInt(block.size());
    if (deflate(&s, Z_FULL_FLUSH) != Z_OK || s.avail_in != 0)
        throw std::runtime_error("deflate");
    block.resize(block.size() - s.avail_out);
    deflateEnd(&s);

    const uLong one = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data()),
                              uInt(chunk.size()));
    uLong check = one;
    for (uint32_t i = 1; i < chunks; ++i)
        check = adler32_combine(check, one, z_off_t(chunk.size()));

    std::string out = "\x78\xDA";
    out.reserve(2 + block.size() * chunks + 6);
    for (uint32_t i = 0; i < chunks; ++i)
        out += block;
    out += std::string("\x03\x00", 2); // an empty final block with fixed codes
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((check >> shift) & 0xFF);
    return out;
}

// A file of `bytes` bytes that occupies no disk: all hole.
inline void makeSparseFile(const std::string& name, uint64_t bytes)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + name);
    const int r = ::ftruncate(fd, off_t(bytes));
    ::close(fd);
    if (r != 0)
        throw std::runtime_error("cannot size " + name);
}

} // namespace reliability
