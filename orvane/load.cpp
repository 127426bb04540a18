#include "orvane/load.h"

#include "orvane/load_lines.h"

#include "orvane/parse_text.h"
#include "orvane/parallel_parse.h"
#include "orvane/parser.h"
#include "orvane/store.h"
#include "orvane/worker_threads.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"
#include "platform/simd_scan.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

using orvane::platform::EFOpenError;
using orvane::platform::EOutOfMemory;
using orvane::platform::EZDecompressionError;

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
    throw EFOpenError(orvane::platform::fileOpenMessage(fullPath(fileName), reason));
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
    // The descriptor, no longer closed here.
    int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Resizes a string, turning every way the allocation can fail into EOutOfMemory.
template <class Buffer>
void resizeOrThrow(Buffer& buffer, size_t size)
{
    orvane::platform::orOutOfMemory([&] { buffer.resize(size); });
}

// The next size of a growing buffer: doubled, at least `floor`, at most `cap`.
size_t grownSize(size_t size, size_t floor, size_t cap) noexcept
{
    size_t next = size < floor ? floor : (size > SIZE_MAX / 2 ? SIZE_MAX : size * 2);
    return std::min(next, cap);
}

// The most a buffer may hold when reading at most maxBytes: one byte beyond the limit tells
// content that ends exactly at it from a longer one.
size_t capFor(size_t maxBytes) noexcept { return maxBytes == SIZE_MAX ? SIZE_MAX : maxBytes + 1; }

// Room for at least one more byte in a buffer that grows as it is read into, up to cap bytes.
void growForMore(ByteBuffer& buffer, size_t cap)
{
    if (buffer.size() < buffer.capacity())
        return;
    if (buffer.capacity() >= cap)
        throw EOutOfMemory();
    buffer.reserve(grownSize(buffer.capacity(), size_t(64) << 10, cap));
}

// Reads fd to its end into buffer, growing it up to cap bytes; returns errno on failure, else 0.
int readToEnd(int fd, ByteBuffer& buffer, size_t cap)
{
    for (;;) {
        growForMore(buffer, cap);
        const ssize_t n = ::read(fd, buffer.data() + buffer.size(), buffer.capacity() - buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        buffer.resize(buffer.size() + size_t(n));
    }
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
        const size_t ascii = orvane::platform::simd::widenAsciiRun(p, end, o);
        p += ascii;
        o += ascii;
        if (p < end)
            p = widenForm(p, end, o);
    }
    out.resize(size_t(o - out.data()));
    return out;
}

// The code page's conversion (the same text as orvane::platform::widen gives).
std::u16string decodeAnsi(std::string_view bytes, int codePage)
{
    if (codePage == orvane::platform::CP_UTF8)
        return widenBytes(bytes, [](const unsigned char* p, const unsigned char* end, char16_t*& o) {
            return orvane::platform::widenUtf8Form<orvane::platform::Utf8Reading::Strict>(p, end, o);
        });
    return widenBytes(bytes, [](const unsigned char* p, const unsigned char*, char16_t*& o) {
        *o++ = orvane::platform::cp1252ToUnicode(*p);
        return p + 1;
    });
}

std::string_view upToZero(std::string_view bytes) noexcept
{
    const void* zero = std::memchr(bytes.data(), 0, bytes.size());
    return zero ? bytes.substr(0, size_t(static_cast<const char*>(zero) - bytes.data())) : bytes;
}

// Whether UTF-8 read leniently holds a form that gives a character below U+0080 (C0 xx, C1 xx,
// E0 80..81 xx, F0 80 80..81 xx): such a character could be a quote or a brace, so the text is
// decoded before it is parsed. Any C0 or C1 byte, and E0 or F0 before 80 or 81, count.
bool holdsOverlongAscii(std::string_view bytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    const auto suspect = [&](const unsigned char* q) {
        const unsigned char b = *q;
        if (b == 0xC0 || b == 0xC1)
            return true;
        return (b == 0xE0 || b == 0xF0) && q + 1 < end && (q[1] == 0x80 || q[1] == 0x81);
    };
    while (p < end) {
        const size_t ascii = orvane::platform::simd::asciiRun(p, end);
        p += ascii;
        // Text beyond ASCII: each byte that can start a form is looked at.
        while (p < end && *p >= 0x80) {
            if (suspect(p))
                return true;
            ++p;
        }
    }
    return false;
}

// The text of a file's bytes as the parser takes it: where it lies, how it is encoded.
struct TextBytes {
    enum Kind { Empty, Utf16, Bytes, Decoded } kind = Empty;
    std::string_view bytes;                     // Utf16: the units' bytes; Bytes, Decoded: the text
    ByteEncoding encoding = ByteEncoding::Cp1252; // Bytes
    bool startsArray = false;
    bool wrapValue = false; // Bytes: parse as the value of the empty key, though no array
    uint64_t start = 0; // of the text in the file's bytes: the length of the byte-order mark
};

// The offset of the first byte of text unit `index` (0-based) among UTF-8 bytes read leniently,
// or their size when the text has fewer units.
size_t lenientUnitOffset(std::string_view bytes, size_t index) noexcept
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
        const unsigned char* next = orvane::platform::widenUtf8Form<orvane::platform::Utf8Reading::Lenient>(p, end, o);
        units += size_t(o - form);
        if (index < units) // the unit is this form's, the low half of a pair included
            break;
        p = next;
    }
    return size_t(p - begin);
}

// A text decoded before it was parsed: the byte offset of its error, from the error's position.
// wrapped: the decoded text starts with "[" (which its bytes need not: an overlong form).
LoadResult withByteOffset(LoadResult result, const TextBytes& t, bool wrapped)
{
    if (!result.error || result.error->position() == 0)
        return result;
    size_t index = result.error->position() - 1;
    if (wrapped) // the prefix holds no error; the closing "}" maps past the text
        index = index >= kWrapPrefixLength ? index - kWrapPrefixLength : 0;
    EJSONDecodeException e = std::move(*result.error);
    result.error.emplace(e.message(), e.reason(), e.position(), t.start + lenientUnitOffset(t.bytes, index));
    return result;
}

TextBytes classify(std::string_view bytes, const ParseOptions& options)
{
    TextBytes t;
    if (bytes.empty())
        return t;
    const auto byte = [&](size_t i) { return uint8_t(bytes[i]); };
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        t.kind = TextBytes::Utf16;
        t.start = 2;
        t.bytes = bytes.substr(2, (bytes.size() - 2) & ~size_t(1));
        t.startsArray = t.bytes.size() >= 2 && byte(2) == '[' && byte(3) == 0;
        return t;
    }
    t.kind = TextBytes::Bytes;
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        t.start = 3;
        t.bytes = upToZero(bytes.substr(3));
        t.encoding = ByteEncoding::Utf8Lenient;
        if (holdsOverlongAscii(t.bytes))
            t.kind = TextBytes::Decoded;
    } else {
        t.bytes = upToZero(bytes);
        t.encoding = options.codePage == orvane::platform::CP_UTF8 ? ByteEncoding::Utf8 : ByteEncoding::Cp1252;
    }
    t.startsArray = !t.bytes.empty() && t.bytes[0] == '[';
    if (t.bytes.empty())
        t.kind = TextBytes::Empty;
    return t;
}

// Reads n bytes of the file at offset into to, as far as the file goes: the bytes read. error:
// errno when a read failed, else 0 (the file ended first).
size_t readAt(int fd, char* to, size_t n, off_t offset, int& error) noexcept
{
    size_t done = 0;
    error = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, to + done, n - done, offset + off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0)
                error = errno;
            break;
        }
        done += size_t(got);
    }
    return done;
}

// A text of the loader's own, which goes once it is parsed: a flat record holds copies of its
// strings instead. When it is a file's bytes in the loader's buffer (fd: the file, still open),
// the pages behind a flat parse are given back to the system while the rest is parsed, and read
// again from the file when the text is to be parsed again: after an error, or when memory ran out
// in a parse on several threads.
class LoaderText final : public InputPages {
public:
    // base: where the file's first byte lies.
    explicit LoaderText(const char* base = nullptr, int fd = -1) noexcept : base_(base), fd_(fd) {}
    void Behind(const void* upTo) noexcept override
    {
        if (fd_ < 0)
            return;
        const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
        const auto base = reinterpret_cast<uintptr_t>(base_);
        // Whole pages of the buffer only: the one it starts in may hold the allocator's own words.
        const uintptr_t from = to_ ? to_ : (base + page - 1) & ~(page - 1);
        const uintptr_t to = reinterpret_cast<uintptr_t>(upTo) & ~(page - 1);
        if (to <= from || ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) != 0)
            return;
        if (!to_)
            from_ = from;
        to_ = to;
    }
    void Restore() noexcept override
    {
        if (!to_)
            return;
        char* at = reinterpret_cast<char*>(from_);
        const size_t n = to_ - from_;
        int error = 0;
        const size_t got = readAt(fd_, at, n, off_t(at - base_), error);
        // The file was shortened meanwhile: blanks where its bytes went.
        if (got < n)
            std::memset(at + got, ' ', n - got);
        from_ = to_ = 0;
    }

private:
    const char* base_;
    int fd_;
    uintptr_t from_ = 0; // the pages given back: [from_, to_)
    uintptr_t to_ = 0;
};

// Parses into a new document; a parse error is kept with it. The new document is read from a
// flat record, made on several threads when the text is large; a text that does not parse so (an
// error) is parsed again into its mutable form, a wrapped text then on several threads, so that
// the error is met as ever.
// pages: the owner of the text's pages, who may give them back behind the flat parse.
void parseText(TOrvane& doc, std::u16string_view text, const ParseOptions& options, bool wrapped,
               std::optional<uint64_t> byteBase, InputPages* pages = nullptr)
{
    if (options.flatRecord && ParseTextFlatInParallel(doc, text, options, wrapped, pages))
        return;
    if (pages)
        pages->Restore();
    if (wrapped)
        ParseTextInParallel(doc, text, options, byteBase);
    else
        ParseText(doc, text, options, false, byteBase, nullptr, FlatParse{false});
}

void parseBytes(TOrvane& doc, std::string_view bytes, ByteEncoding encoding, const ParseOptions& options, bool wrapped,
                uint64_t byteBase, InputPages* pages = nullptr)
{
    if (options.flatRecord && ParseBytesFlatInParallel(doc, bytes, encoding, options, wrapped, pages))
        return;
    if (pages)
        pages->Restore();
    if (wrapped)
        ParseBytesInParallel(doc, bytes, encoding, options, byteBase);
    else
        ParseBytes(doc, bytes, encoding, options, false, byteBase, nullptr, FlatParse{false});
}

// A new document, its array-object option that of the options, filled by parse.
template <class Parse>
LoadResult parsed(const ParseOptions& options, Parse&& parse)
{
    ComPtr<TOrvane> doc = TOrvane::Create();
    doc->SetArraysAsObjects(options.arraysAsObjects);
    LoadResult result{ComPtr<IOrvane>(static_cast<IOrvane*>(doc.get())), std::nullopt};
    try {
        parse(*doc);
    } catch (const EJSONDecodeException& e) {
        result.error = e;
    }
    return result;
}

// The text of t as a document. writable: the bytes of t lie in storage that may be written,
// with at least ByteBuffer::kSlack bytes after them, so that a wrapped array's closing brace can
// be put there. pages: the owner of that storage, who may give its pages back behind the parse.
LoadResult loadClassified(const TextBytes& t, bool writable, const ParseOptions& options, InputPages* pages = nullptr)
{
    switch (t.kind) {
    case TextBytes::Empty:
        return parsed(options, [](TOrvane&) {});
    case TextBytes::Decoded: {
        std::u16string text = DecodeUtf8(t.bytes);
        const bool wrapped = !text.empty() && text.front() == u'[';
        return withByteOffset(LoadText(std::move(text), options), t, wrapped);
    }
    case TextBytes::Utf16:
        if (!writable || std::endian::native != std::endian::little ||
            reinterpret_cast<uintptr_t>(t.bytes.data()) % alignof(char16_t) != 0) {
            std::u16string text = decodeUtf16Le(t.bytes);
            if (t.startsArray)
                orvane::platform::orOutOfMemory([&] { text.push_back(u'}'); });
            LoaderText own;
            return parsed(options, [&](TOrvane& doc) { parseText(doc, text, options, t.startsArray, t.start, &own); });
        }
        {
            auto* units = reinterpret_cast<char16_t*>(const_cast<char*>(t.bytes.data()));
            size_t n = t.bytes.size() / 2;
            if (t.startsArray)
                units[n++] = u'}';
            return parsed(options, [&](TOrvane& doc) {
                parseText(doc, std::u16string_view(units, n), options, t.startsArray, t.start, pages);
            });
        }
    case TextBytes::Bytes:
        break;
    }
    if (t.wrapValue) {
        // A value of any kind (strict text): on this thread, the closing brace in a copy.
        ByteBuffer copy;
        copy.reserve(t.bytes.size() + 1);
        std::memcpy(copy.data(), t.bytes.data(), t.bytes.size());
        copy.data()[t.bytes.size()] = '}';
        copy.resize(t.bytes.size() + 1);
        return parsed(options, [&](TOrvane& doc) {
            ParseBytes(doc, copy.view(), t.encoding, options, true, t.start, nullptr, FlatParse{options.flatRecord});
        });
    }
    if (!t.startsArray)
        return parsed(options,
                      [&](TOrvane& doc) { parseBytes(doc, t.bytes, t.encoding, options, false, t.start, pages); });
    if (writable) {
        char* text = const_cast<char*>(t.bytes.data());
        text[t.bytes.size()] = '}'; // over the zero byte that ends the text, or after its end
        return parsed(options, [&](TOrvane& doc) {
            parseBytes(doc, std::string_view(text, t.bytes.size() + 1), t.encoding, options, true, t.start, pages);
        });
    }
    // Bytes of the caller's: the closing brace needs a place of its own.
    ByteBuffer copy;
    copy.reserve(t.bytes.size() + 1);
    std::memcpy(copy.data(), t.bytes.data(), t.bytes.size());
    copy.data()[t.bytes.size()] = '}';
    copy.resize(t.bytes.size() + 1);
    LoaderText own;
    return parsed(options,
                  [&](TOrvane& doc) { parseBytes(doc, copy.view(), t.encoding, options, true, t.start, &own); });
}

} // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_)
{
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    if (this != &other) {
        this->~ByteBuffer();
        new (this) ByteBuffer(std::move(other));
    }
    return *this;
}

ByteBuffer::~ByteBuffer()
{
    std::free(data_);
}

void ByteBuffer::reserve(size_t n)
{
    if (n <= capacity_ && data_)
        return;
    if (n > SIZE_MAX - kSlack)
        throw EOutOfMemory();
    void* grown = std::realloc(data_, n + kSlack);
    if (!grown)
        throw EOutOfMemory();
    data_ = static_cast<char*>(grown);
    capacity_ = n;
}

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

namespace {

// The first `size` bytes of a file read into out by several threads at once, each its share, so
// that the page faults of the fresh buffer and the copies run side by side (1 GB: 0.41 s on one
// thread, 0.11 s on eight). 0 once they are all read, else the error, or -1 when the file ended
// before `size`.
int readShares(int fd, ByteBuffer& out, size_t size, unsigned threads)
{
    const size_t share = (size + threads - 1) / threads;
    std::vector<int> results(threads, 0);
    auto read = [&](unsigned k) {
        const size_t at = std::min(size, size_t(k) * share);
        const size_t n = std::min(size, at + share) - at;
        int error = 0;
        if (readAt(fd, out.data() + at, n, off_t(at), error) < n)
            results[k] = error ? error : -1;
    };
    std::vector<std::unique_ptr<WorkerThread>> workers;
    unsigned k = 1;
    try {
        workers.reserve(threads - 1);
        for (; k < threads; ++k) {
            workers.push_back(std::make_unique<WorkerThread>([&read, k] { read(k); }));
            if (!workers.back()->start()) {
                workers.pop_back();
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        // No memory for one more worker: the shares left are read here.
    }
    // The shares of workers that did not start are read here.
    read(0);
    for (unsigned rest = k; rest < threads; ++rest)
        read(rest);
    workers.clear();
    for (const int r : results)
        if (r != 0)
            return r;
    return 0;
}

// Files at least this big are read on several threads, each taking this much at least.
constexpr size_t kSharedReadBytes = size_t(8) << 20;
// More threads than this gain nothing on the reads measured (memory bandwidth).
constexpr unsigned kReadThreads = 8;

// ReadFileBytes; kept: the file stays open, its descriptor there, for reading again. A big file is
// read on up to `threads` threads (ParseOptions::threads), up to the size it had when opened, then
// on to its end as any file; one found shorter than that size is read again from its start.
ByteBuffer readFile(const std::string& fileName, size_t maxBytes, int* kept, unsigned threads)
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
    const size_t cap = capFor(maxBytes);
    ByteBuffer out;
    // One byte more than the size, so that the end of the file is seen without growing; files
    // whose size says nothing (some kernel files say 0) grow as they are read.
    out.reserve(std::min(size_t(info.st_size) + 1, cap));
    const size_t size = size_t(info.st_size);
    unsigned readers = unsigned(std::min<uint64_t>({ThreadsWanted(threads), kReadThreads, size / kSharedReadBytes}));
    if (readers > 1)
        readers = 1 + AffordableWorkers(readers - 1, uint64_t(size) * 8 + (uint64_t(64) << 20));
    if (readers > 1) {
        const int shares = readShares(fd, out, size, readers);
        if (shares > 0)
            throwOpenError(fileName, std::strerror(shares));
        const off_t from = shares == 0 ? off_t(size) : 0;
        if (::lseek(fd, from, SEEK_SET) != from) {
            const int error = errno;
            throwOpenError(fileName, std::strerror(error));
        }
        out.resize(size_t(from));
    }
    if (const int error = readToEnd(fd, out, cap))
        throwOpenError(fileName, std::strerror(error));
    if (out.size() > maxBytes)
        throw EOutOfMemory();
    if (kept)
        *kept = file.release();
    return out;
}

} // namespace

ByteBuffer ReadFileBytes(const std::string& fileName, size_t maxBytes)
{
    return readFile(fileName, maxBytes, nullptr, ParallelParseThreads());
}

ByteBuffer ReadStandardInput(size_t maxBytes)
{
    const size_t cap = capFor(maxBytes);
    ByteBuffer out;
    struct stat info;
    if (::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        out.reserve(std::min(size_t(info.st_size) + 1, cap));
    if (const int error = readToEnd(STDIN_FILENO, out, cap))
        throw EFOpenError(orvane::platform::fileOpenMessage("-", std::strerror(error)));
    if (out.size() > maxBytes)
        throw EOutOfMemory();
    return out;
}

std::string ZlibDamage::Message() const
{
    if (kind == Kind::CutShort)
        return kZlibCutBefore + std::to_string(bytes) + kZlibCutAfter;
    return kZlibTrailingBefore + std::to_string(bytes) + kZlibTrailingAfter;
}

ByteBuffer InflateZlib(std::string_view compressed, size_t maxBytes, std::optional<ZlibDamage>* damage)
{
    if (damage)
        damage->reset();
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

    const size_t cap = capFor(maxBytes);
    ByteBuffer out;
    const size_t guess = compressed.size() > SIZE_MAX / 4 ? SIZE_MAX : compressed.size() * 4;
    out.reserve(std::min(std::max(guess, size_t(64) << 10), cap));
    size_t produced = 0;
    size_t consumed = 0;
    for (;;) {
        if (stream.avail_in == 0 && consumed < compressed.size()) {
            const size_t take = std::min<size_t>(compressed.size() - consumed, UINT_MAX);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + consumed));
            stream.avail_in = uInt(take);
            consumed += take;
        }
        out.resize(produced);
        growForMore(out, cap);
        const size_t room = std::min<size_t>(out.capacity() - produced, UINT_MAX);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = uInt(room);
        const int result = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (produced > maxBytes)
            throw EOutOfMemory();
        if (result == Z_STREAM_END) {
            const uint64_t after = uint64_t(stream.avail_in) + (compressed.size() - consumed);
            if (damage && after > 0)
                *damage = ZlibDamage{ZlibDamage::Kind::TrailingBytes, after};
            break;
        }
        if (result == Z_OK)
            continue;
        if (result == Z_BUF_ERROR) {
            // No progress: either the output is full (grown on the next turn) or the input has
            // run out before the stream's end, which keeps what was inflated.
            if (stream.avail_in == 0 && consumed == compressed.size() && stream.avail_out != 0) {
                if (damage)
                    *damage = ZlibDamage{ZlibDamage::Kind::CutShort, produced};
                break;
            }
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

ByteBuffer ReadFileContent(const std::string& fileName, size_t maxBytes, std::optional<ZlibDamage>* damage)
{
    if (damage)
        damage->reset();
    ByteBuffer bytes = ReadFileBytes(fileName, maxBytes);
    if (!IsCompressedFileName(fileName))
        return bytes;
    return InflateZlib(bytes, maxBytes, damage);
}

std::u16string DecodeUtf8(std::string_view bytes)
{
    return widenBytes(bytes, [](const unsigned char* p, const unsigned char* end, char16_t*& o) {
        return orvane::platform::widenUtf8Form<orvane::platform::Utf8Reading::Lenient>(p, end, o);
    });
}

std::u16string DecodeText(std::string_view bytes, int codePage)
{
    if (bytes.empty())
        return {};
    const auto byte = [&](size_t i) { return uint8_t(bytes[i]); };
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE)
        return decodeUtf16Le(bytes.substr(2));
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return DecodeUtf8(upToZero(bytes.substr(3)));
    return decodeAnsi(upToZero(bytes), codePage);
}

LoadResult LoadText(std::u16string text, const ParseOptions& options)
{
    const bool wrapped = !text.empty() && text.front() == u'[';
    if (wrapped) {
        // The root of a document is an object: an array becomes the value of the empty key, read
        // as if {"": stood before it; the closing brace goes after it.
        orvane::platform::orOutOfMemory([&] { text.push_back(u'}'); });
    }
    LoaderText own;
    return parsed(options, [&](TOrvane& doc) { parseText(doc, text, options, wrapped, std::nullopt, &own); });
}

namespace {

// Where a parse error of a text loaded from bytes lies, as a line and a column.
LoadResult placed(LoadResult result, std::string_view bytes, int codePage)
{
    if (!result.error)
        return result;
    uint64_t offset = bytes.size();
    if (result.error->byteOffset()) {
        offset = *result.error->byteOffset();
    } else if (bytes.size() < 2 || uint8_t(bytes[0]) != 0xFF || uint8_t(bytes[1]) != 0xFE) {
        // The end of the text: its first zero byte, if any.
        const size_t start = bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB &&
                                     uint8_t(bytes[2]) == 0xBF
                                 ? 3
                                 : 0;
        offset = start + upToZero(bytes.substr(start)).size();
    }
    result.errorPlace = PlaceOfByte(bytes, offset, codePage);
    return result;
}

} // namespace

namespace {

// Comments become blanks, in place: "//" to the end of the line (the line feed stays), "/*" to
// "*/" (line breaks inside stay), outside "..." (with its escapes) and '...' strings. Unit is a
// byte of text in the code page or UTF-8, or a UTF-16 unit.
template <class Unit>
void blankComments(Unit* p, size_t n) noexcept
{
    enum class State { Text, Quoted, Apostrophed, LineComment, BlockComment } state = State::Text;
    for (size_t i = 0; i < n; ++i) {
        const Unit c = p[i];
        switch (state) {
        case State::Text:
            if (c == Unit('"'))
                state = State::Quoted;
            else if (c == Unit('\''))
                state = State::Apostrophed;
            else if (c == Unit('/') && i + 1 < n && (p[i + 1] == Unit('/') || p[i + 1] == Unit('*'))) {
                state = p[i + 1] == Unit('/') ? State::LineComment : State::BlockComment;
                p[i] = p[i + 1] = Unit(' ');
                ++i;
            }
            break;
        case State::Quoted:
            if (c == Unit('\\'))
                ++i;
            else if (c == Unit('"'))
                state = State::Text;
            break;
        case State::Apostrophed:
            if (c == Unit('\''))
                state = State::Text;
            break;
        case State::LineComment:
            if (c == Unit('\n'))
                state = State::Text;
            else
                p[i] = Unit(' ');
            break;
        case State::BlockComment:
            if (c == Unit('*') && i + 1 < n && p[i + 1] == Unit('/')) {
                p[i] = p[i + 1] = Unit(' ');
                ++i;
                state = State::Text;
            } else if (c != Unit('\n') && c != Unit('\r')) {
                p[i] = Unit(' ');
            }
            break;
        }
    }
}

bool isUtf16Le(std::string_view bytes) noexcept
{
    return bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE;
}

size_t markLength(std::string_view bytes) noexcept
{
    if (isUtf16Le(bytes))
        return 2;
    return bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB && uint8_t(bytes[2]) == 0xBF
               ? 3
               : 0;
}

void blankCommentsOf(ByteBuffer& bytes)
{
    const size_t start = markLength(bytes.view());
    if (isUtf16Le(bytes.view())) {
        // Unit by unit, whatever the alignment of the buffer.
        std::u16string units = decodeUtf16Le(bytes.view().substr(2));
        blankComments(units.data(), units.size());
        for (size_t i = 0; i < units.size(); ++i) {
            bytes.data()[2 + 2 * i] = char(units[i] & 0xFF);
            bytes.data()[3 + 2 * i] = char(units[i] >> 8);
        }
        return;
    }
    blankComments(bytes.data() + start, bytes.size() - start);
}

// The first character of the text other than a blank, or 0.
char16_t firstNonBlank(std::string_view bytes) noexcept
{
    if (isUtf16Le(bytes)) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const char16_t unit = char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
            if (unit > 0x20)
                return unit;
        }
        return 0;
    }
    for (size_t i = markLength(bytes); i < bytes.size() && bytes[i] != 0; ++i)
        if (uint8_t(bytes[i]) > 0x20)
            return char16_t(uint8_t(bytes[i]));
    return 0;
}

LoadResult notStrict(const StrictDeviation& deviation, const ParseOptions& options)
{
    LoadResult result = parsed(options, [](TOrvane&) {});
    result.error.emplace(deviation.what, DecodeReason::NotStrict, 0, deviation.byteOffset);
    return result;
}

// Loading with the options that change what the text is: comments blanked, JSON Lines, strict.
LoadResult loadSpecial(ByteBuffer bytes, const ParseOptions& options)
{
    if (options.comments)
        blankCommentsOf(bytes);
    if (options.lines)
        return loading::LoadLines(std::move(bytes), options);
    if (options.strict) {
        if (const auto deviation = CheckStrictJson(bytes.view()))
            return placed(notStrict(*deviation, options), bytes.view(), options.codePage);
    }
    TextBytes t = classify(bytes.view(), options);
    const char16_t root = firstNonBlank(bytes.view());
    // A text that starts with "[" is wrapped as ever (and may be parsed on several threads).
    if (options.strict && root != u'{' && !t.startsArray && t.kind == TextBytes::Bytes)
        t.wrapValue = true;
    LoaderText own; // changed before it is parsed: never read again from the file
    LoadResult result = placed(loadClassified(t, true, options, &own), bytes.view(), options.codePage);
    result.rootIsValue = root == u'[' || t.wrapValue;
    return result;
}

bool specialOptions(const ParseOptions& options) noexcept
{
    return options.comments || options.lines || options.strict;
}

bool endsWith(std::string_view name, std::string_view tail) noexcept
{
    return name.size() >= tail.size() && name.substr(name.size() - tail.size()) == tail;
}

// The name without a trailing ".jsonz".
std::string_view uncompressedName(std::string_view name) noexcept
{
    return IsCompressedFileName(name) ? name.substr(0, name.size() - 6) : name;
}

} // namespace

namespace loading {

LoadResult EmptyDocument(const ParseOptions& options)
{
    return parsed(options, [](TOrvane&) {});
}
std::u16string DecodeUtf16Le(std::string_view bytes) { return decodeUtf16Le(bytes); }
std::u16string DecodeAnsi(std::string_view bytes, int codePage) { return decodeAnsi(bytes, codePage); }
std::string_view UpToZero(std::string_view bytes) noexcept { return upToZero(bytes); }
bool HoldsOverlongAscii(std::string_view bytes) noexcept { return holdsOverlongAscii(bytes); }
size_t LenientUnitOffset(std::string_view bytes, size_t index) noexcept { return lenientUnitOffset(bytes, index); }
size_t MarkLength(std::string_view bytes) noexcept { return markLength(bytes); }
LoadResult NotStrict(const StrictDeviation& deviation, const ParseOptions& options)
{
    return notStrict(deviation, options);
}
LoadResult Placed(LoadResult result, std::string_view bytes, int codePage)
{
    return placed(std::move(result), bytes, codePage);
}

} // namespace loading

LoadResult LoadBytes(std::string_view bytes, const ParseOptions& options)
{
    if (specialOptions(options)) {
        ByteBuffer copy;
        copy.reserve(bytes.size());
        if (!bytes.empty())
            std::memcpy(copy.data(), bytes.data(), bytes.size());
        copy.resize(bytes.size());
        return loadSpecial(std::move(copy), options);
    }
    LoadResult result = placed(loadClassified(classify(bytes, options), false, options), bytes, options.codePage);
    result.rootIsValue = firstNonBlank(bytes) == u'[';
    return result;
}

namespace {

// LoadBytes of a buffer; file: the open file that holds its bytes from its start (-1: none), from
// which the pages of the text given back behind a flat parse are read again when the text is
// parsed again.
LoadResult loadBuffer(ByteBuffer&& bytes, const ParseOptions& options, int file)
{
    if (specialOptions(options))
        return loadSpecial(std::move(bytes), options); // their texts are changed before they are parsed
    ByteBuffer held = std::move(bytes);
    const bool rootIsValue = firstNonBlank(held.view()) == u'[';
    LoaderText own(held.data(), file);
    LoadResult result = loadClassified(classify(held.view(), options), true, options, &own);
    // An error was met by a parse of the whole text again, so its bytes are all here for placing
    // it.
    result = placed(std::move(result), held.view(), options.codePage);
    result.rootIsValue = rootIsValue;
    return result;
}

} // namespace

LoadResult LoadBytes(ByteBuffer&& bytes, const ParseOptions& options)
{
    return loadBuffer(std::move(bytes), options, -1);
}

bool IsJsonLinesFileName(std::string_view fileName) noexcept
{
    const std::string_view name = uncompressedName(fileName);
    return endsWith(name, ".jsonl") || endsWith(name, ".ndjson") || endsWith(name, ".ldjson");
}

bool IsCommentedFileName(std::string_view fileName) noexcept
{
    return endsWith(uncompressedName(fileName), ".jsonc");
}

LoadResult LoadFile(const std::string& fileName, const ParseOptions& options)
{
    std::optional<ZlibDamage> damage;
    int kept = -1;
    ByteBuffer bytes = IsCompressedFileName(fileName) ? ReadFileContent(fileName, MaxLoadBytes(), &damage)
                                                      : readFile(fileName, MaxLoadBytes(), &kept, options.threads);
    FileDescriptor file(kept);
    ParseOptions named = options;
    named.lines = named.lines || IsJsonLinesFileName(fileName);
    named.comments = named.comments || IsCommentedFileName(fileName);
    LoadResult result = loadBuffer(std::move(bytes), named, file.get());
    if (damage)
        result.damage = damage->Message();
    return result;
}

} // namespace orvane
