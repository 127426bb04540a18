#include "orvane/load.h"

#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane {

using platform::EFOpenError;
using platform::EOutOfMemory;
using platform::EZDecompressionError;

namespace {

// The name as the user would look for it: absolute, with "." and ".." resolved as text.
std::string fullPath(const std::string& fileName)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(fileName), ec);
    if (ec)
        return fileName;
    return p.lexically_normal().string();
}

[[noreturn]] void throwOpenError(const std::string& fileName, const char* reason)
{
    throw EFOpenError(platform::fileOpenMessage(fullPath(fileName), reason));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// Resizes a buffer, turning every way the allocation can fail into EOutOfMemory.
template <class Buffer>
void resizeOrThrow(Buffer& buffer, size_t size)
{
    platform::orOutOfMemory([&] { buffer.resize(size); });
}

// The next size of a growing buffer: doubled, at least `floor`, at most `cap`.
size_t grownSize(size_t size, size_t floor, size_t cap) noexcept
{
    size_t next = size < floor ? floor : (size > SIZE_MAX / 2 ? SIZE_MAX : size * 2);
    return std::min(next, cap);
}

bool isAscii(unsigned char b) noexcept { return b < 0x80; }

// Widens the ASCII bytes at the start of [from, end) into out; returns how many it took.
size_t widenAsciiRun(const unsigned char* from, const unsigned char* end, char16_t* out) noexcept
{
    const unsigned char* p = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(chunk) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(chunk, zero));
        p += 16;
        out += 16;
    }
#endif
    while (p < end && isAscii(*p))
        *out++ = *p++;
    return size_t(p - from);
}

std::u16string decodeUtf16Le(std::string_view bytes)
{
    const size_t units = bytes.size() / 2;
    std::u16string out;
    resizeOrThrow(out, units);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out.data(), bytes.data(), units * 2);
    } else {
        for (size_t i = 0; i < units; ++i)
            out[i] = char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    }
    return out;
}

// Widens bytes with runs of ASCII sixteen bytes at a time and every other form through
// widenForm(p, end, o), which writes its units at o and returns the position after the form.
template <class WidenForm>
std::u16string widenBytes(std::string_view bytes, WidenForm&& widenForm)
{
    std::u16string out;
    resizeOrThrow(out, bytes.size()); // no form gives more code units than it has bytes
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    char16_t* o = out.data();
    while (p < end) {
        const size_t ascii = widenAsciiRun(p, end, o);
        p += ascii;
        o += ascii;
        if (p < end)
            p = widenForm(p, end, o);
    }
    out.resize(size_t(o - out.data()));
    return out;
}

// The code page's conversion (the same text as platform::widen gives).
std::u16string decodeAnsi(std::string_view bytes)
{
    if (platform::codePage() == platform::CP_UTF8)
        return widenBytes(bytes, [](const unsigned char* p, const unsigned char* end, char16_t*& o) {
            return platform::widenUtf8Form<platform::Utf8Reading::Strict>(p, end, o);
        });
    return widenBytes(bytes, [](const unsigned char* p, const unsigned char*, char16_t*& o) {
        *o++ = platform::cp1252ToUnicode(*p);
        return p + 1;
    });
}

std::string_view upToZero(std::string_view bytes) noexcept
{
    const void* zero = std::memchr(bytes.data(), 0, bytes.size());
    return zero ? bytes.substr(0, size_t(static_cast<const char*>(zero) - bytes.data())) : bytes;
}

// How a file's bytes hold its text: which bytes, in which encoding.
enum class Encoding { None, Utf16Le, Utf8Lenient, CodePage1252, CodePageUtf8 };
struct TextBytes {
    Encoding encoding;
    size_t start;       // after the byte-order mark
    size_t length;      // of the text's bytes
    std::string_view text; // the text's bytes, where they are still needed
};

TextBytes textBytes(std::string_view bytes) noexcept
{
    const auto byte = [&](size_t i) { return uint8_t(bytes[i]); };
    if (bytes.empty())
        return {Encoding::None, 0, 0, {}};
    const auto at = [](Encoding e, size_t start, std::string_view text) { return TextBytes{e, start, text.size(), text}; };
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE)
        return at(Encoding::Utf16Le, 2, bytes.substr(2, (bytes.size() - 2) & ~size_t(1)));
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return at(Encoding::Utf8Lenient, 3, upToZero(bytes.substr(3)));
    return at(platform::codePage() == platform::CP_UTF8 ? Encoding::CodePageUtf8 : Encoding::CodePage1252, 0,
              upToZero(bytes));
}

// The offset of the first byte of text unit `index` (0-based) among UTF-8 bytes, or their size
// when the text has fewer units.
template <platform::Utf8Reading Reading>
size_t utf8UnitOffset(std::string_view bytes, size_t index) noexcept
{
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = begin + bytes.size();
    const auto* p = begin;
    size_t units = 0;
    while (p < end) {
        if (*p < 0x80) {
            if (units == index)
                break;
            ++p;
            ++units;
            continue;
        }
        char16_t form[2];
        char16_t* o = form;
        const unsigned char* next = platform::widenUtf8Form<Reading>(p, end, o);
        units += size_t(o - form);
        if (index < units) // the unit is this form's, the low half of a pair included
            break;
        p = next;
    }
    return size_t(p - begin);
}

// The offset in the file's bytes of text unit `index` of their decoded text: where the unit's
// bytes start, or where the text's bytes end for an index past the text.
uint64_t byteOffsetOf(const TextBytes& t, size_t index) noexcept
{
    switch (t.encoding) {
    case Encoding::None: return 0;
    case Encoding::Utf16Le: return t.start + std::min(index, t.length / 2) * 2;
    case Encoding::CodePage1252: return t.start + std::min(index, t.length);
    case Encoding::Utf8Lenient:
        return t.start + utf8UnitOffset<platform::Utf8Reading::Lenient>(t.text, index);
    case Encoding::CodePageUtf8:
        return t.start + utf8UnitOffset<platform::Utf8Reading::Strict>(t.text, index);
    }
    return 0;
}

// Whether a decoded text starts with "[" and is therefore wrapped before it is parsed.
bool isWrapped(std::u16string_view text) noexcept { return !text.empty() && text.front() == u'['; }
constexpr size_t kWrapPrefix = 4; // {"":

// The parse error of a loaded text, with the byte offset of its position in the file's bytes.
LoadResult withByteOffset(LoadResult result, const TextBytes& t, bool wrapped)
{
    if (!result.error || result.error->position() == 0)
        return result;
    size_t index = result.error->position() - 1;
    if (wrapped) // the prefix holds no error; the closing "}" appended maps past the text
        index = index >= kWrapPrefix ? index - kWrapPrefix : 0;
    EJSONDecodeException e = std::move(*result.error);
    result.error.emplace(e.message(), e.reason(), e.position(), byteOffsetOf(t, index));
    return result;
}

} // namespace

size_t MaxLoadBytes() noexcept
{
    constexpr uint64_t floor = uint64_t(64) << 20;
    // The memory this process may have: the machine's, or less under an address-space limit or
    // a control group's memory limit.
    uint64_t room = UINT64_MAX;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        room = uint64_t(pages) * uint64_t(pageSize);
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        room = std::min<uint64_t>(room, limit.rlim_cur);
    if (FILE* f = std::fopen("/sys/fs/cgroup/memory.max", "r")) {
        unsigned long long cgroup = 0;
        if (std::fscanf(f, "%llu", &cgroup) == 1 && cgroup > 0) // "max" reads as no number
            room = std::min<uint64_t>(room, cgroup);
        std::fclose(f);
    }
    if (room == UINT64_MAX)
        return size_t(floor);
    return size_t(std::max<uint64_t>(std::min<uint64_t>(room / 4, SIZE_MAX / 4), floor));
}

std::string ReadFileBytes(const std::string& fileName, size_t maxBytes)
{
    // Non-blocking, so that opening a FIFO without a writer does not wait; it is refused below.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        throwOpenError(fileName, std::strerror(error));
    }
    FileDescriptor file(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        throwOpenError(fileName, std::strerror(error));
    }
    // Devices, FIFOs and sockets may never end; only regular files are read.
    if (S_ISDIR(info.st_mode))
        throwOpenError(fileName, std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode))
        throwOpenError(fileName, "Not a regular file");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    if (info.st_size > 0 && uint64_t(info.st_size) > maxBytes)
        throw EOutOfMemory();
    const size_t cap = maxBytes == SIZE_MAX ? SIZE_MAX : maxBytes + 1;
    std::string out;
    // One byte more than the size, so that the end of the file is seen without growing; files
    // whose size says nothing (some kernel files say 0) grow as they are read.
    resizeOrThrow(out, size_t(info.st_size) + 1);
    size_t length = 0;
    for (;;) {
        if (length == out.size()) {
            if (out.size() >= cap)
                throw EOutOfMemory();
            resizeOrThrow(out, grownSize(out.size(), size_t(64) << 10, cap));
        }
        const ssize_t n = ::read(fd, out.data() + length, out.size() - length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            throwOpenError(fileName, std::strerror(error));
        }
        if (n == 0)
            break;
        length += size_t(n);
    }
    if (length > maxBytes)
        throw EOutOfMemory();
    out.resize(length);
    return out;
}

std::string ReadStandardInput(size_t maxBytes)
{
    std::string out;
    size_t length = 0;
    for (;;) {
        if (length == out.size()) {
            if (out.size() > maxBytes)
                throw EOutOfMemory();
            resizeOrThrow(out, grownSize(out.size(), size_t(64) << 10, maxBytes == SIZE_MAX ? SIZE_MAX : maxBytes + 1));
        }
        const ssize_t n = ::read(STDIN_FILENO, out.data() + length, out.size() - length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            throw EFOpenError(platform::fileOpenMessage("-", std::strerror(error)));
        }
        if (n == 0)
            break;
        length += size_t(n);
    }
    if (length > maxBytes)
        throw EOutOfMemory();
    out.resize(length);
    return out;
}

std::string InflateZlib(std::string_view compressed, size_t maxBytes)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    const int init = inflateInit(&stream);
    if (init == Z_MEM_ERROR)
        throw EOutOfMemory();
    if (init != Z_OK)
        throw EZDecompressionError();
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&stream};

    // One byte of room beyond the limit tells a stream that ends exactly at it from a longer one.
    const size_t cap = maxBytes == SIZE_MAX ? SIZE_MAX : maxBytes + 1;
    std::string out;
    const size_t guess = compressed.size() > SIZE_MAX / 4 ? SIZE_MAX : compressed.size() * 4;
    resizeOrThrow(out, std::min(std::max(guess, size_t(64) << 10), cap));
    size_t produced = 0;
    size_t consumed = 0;
    for (;;) {
        if (stream.avail_in == 0 && consumed < compressed.size()) {
            const size_t take = std::min<size_t>(compressed.size() - consumed, UINT_MAX);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + consumed));
            stream.avail_in = uInt(take);
            consumed += take;
        }
        if (produced == out.size()) {
            if (out.size() >= cap)
                throw EOutOfMemory();
            resizeOrThrow(out, grownSize(out.size(), size_t(64) << 10, cap));
        }
        const size_t room = std::min<size_t>(out.size() - produced, UINT_MAX);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = uInt(room);
        const int result = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (produced > maxBytes)
            throw EOutOfMemory();
        if (result == Z_STREAM_END)
            break;
        if (result == Z_OK)
            continue;
        if (result == Z_BUF_ERROR) {
            // No progress: either the output is full (grown on the next turn) or the input has
            // run out before the stream's end, which keeps what was inflated.
            if (stream.avail_in == 0 && consumed == compressed.size() && stream.avail_out != 0)
                break;
            continue;
        }
        if (result == Z_MEM_ERROR)
            throw EOutOfMemory();
        throw EZDecompressionError(); // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
    }
    out.resize(produced);
    return out;
}

bool IsCompressedFileName(std::string_view fileName) noexcept
{
    constexpr std::string_view ext = ".jsonz";
    return fileName.size() >= ext.size() && fileName.substr(fileName.size() - ext.size()) == ext;
}

std::string ReadFileContent(const std::string& fileName, size_t maxBytes)
{
    std::string bytes = ReadFileBytes(fileName, maxBytes);
    if (!IsCompressedFileName(fileName))
        return bytes;
    return InflateZlib(bytes, maxBytes);
}

std::u16string DecodeUtf8(std::string_view bytes)
{
    return widenBytes(bytes, [](const unsigned char* p, const unsigned char* end, char16_t*& o) {
        return platform::widenUtf8Form<platform::Utf8Reading::Lenient>(p, end, o);
    });
}

std::u16string DecodeText(std::string_view bytes)
{
    const TextBytes t = textBytes(bytes);
    switch (t.encoding) {
    case Encoding::None: return {};
    case Encoding::Utf16Le: return decodeUtf16Le(t.text);
    case Encoding::Utf8Lenient: return DecodeUtf8(t.text);
    case Encoding::CodePage1252:
    case Encoding::CodePageUtf8: return decodeAnsi(t.text);
    }
    return {};
}

LoadResult LoadText(std::u16string text)
{
    if (isWrapped(text)) {
        // The root of a document is an object: an array becomes the value of the empty key.
        std::u16string wrapped;
        resizeOrThrow(wrapped, text.size() + 5);
        std::memcpy(wrapped.data(), u"{\"\":", 4 * sizeof(char16_t));
        std::memcpy(wrapped.data() + 4, text.data(), text.size() * sizeof(char16_t));
        wrapped.back() = u'}';
        text = std::move(wrapped);
    }
    LoadResult result{NewDocument(), std::nullopt};
    try {
        result.document->Parse(text);
    } catch (const EJSONDecodeException& e) {
        result.error = e;
    }
    return result;
}

LoadResult LoadBytes(std::string_view bytes)
{
    std::u16string text = DecodeText(bytes);
    const bool wrapped = isWrapped(text);
    return withByteOffset(LoadText(std::move(text)), textBytes(bytes), wrapped);
}

LoadResult LoadFile(const std::string& fileName)
{
    std::string bytes = ReadFileContent(fileName);
    TextBytes t = textBytes(bytes);
    std::u16string text = DecodeText(bytes);
    const bool wrapped = isWrapped(text);
    if (t.encoding != Encoding::Utf8Lenient && t.encoding != Encoding::CodePageUtf8) {
        // One or two bytes per unit: the offset of an error needs only the sizes, so the bytes
        // go before the document grows. UTF-8 bytes stay to be counted.
        t.text = {};
        std::string().swap(bytes);
    }
    return withByteOffset(LoadText(std::move(text)), t, wrapped);
}

} // namespace orvane
