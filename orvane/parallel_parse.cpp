// Runs of a top-level array's elements are parsed on worker threads, each from a guessed item
// boundary up to the next guess, while the calling thread parses the text from its start. When
// the calling thread reaches the first guess exactly at an item boundary of that array, it is in
// the state a run starts in; a run ends at an item boundary (or at the array's "]") in the same
// state, so the next run follows on when it starts exactly there. Each run taken is thus what the
// parse itself would have made from there; at the first run that does not follow on, failed, or
// could not start, the parse goes on by itself. Errors, positions and the partial document are
// therefore those of the parse on one thread.
//
// Values made on a worker are only handed over after the thread has been joined, so their
// reference counts need no atomics; the library's count of live objects moves with them.
#include "orvane/parallel_parse.h"

#include "orvane/base.h"
#include "orvane/options.h"
#include "orvane/store.h"
#include "orvane/platform/codepage.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace orvane {

namespace {

std::atomic<size_t> g_threshold{size_t(8) << 20};
std::atomic<unsigned> g_threads{0};

constexpr unsigned kMaxThreads = 16;
// Enough text for several elements of a typical array, so that the shallowest "," is between two
// of them.
constexpr size_t kScanWindow = 64 * 1024;

template <class Unit>
size_t propose(const Unit* s, size_t len, size_t from, size_t window) noexcept
{
    if (from >= len)
        return SIZE_MAX;
    const size_t end = std::min(len, from + window);
    // Outside strings after a quote that a colon follows: the end of a key.
    size_t i = from;
    bool quotes = false;
    for (; i < end; ++i) {
        if (s[i] != '"' || (i > from && s[i - 1] == '\\'))
            continue;
        quotes = true;
        size_t j = i + 1;
        while (j < end && s[j] <= 0x20)
            ++j;
        if (j < end && s[j] == ':') {
            i = j + 1;
            break;
        }
    }
    if (i >= end) {
        if (quotes)
            return SIZE_MAX;
        i = from;
    }
    long depth = 0;
    long best = 0;
    size_t at = SIZE_MAX;
    bool inString = false;
    for (; i < end; ++i) {
        const Unit c = s[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '{': case '[': ++depth; break;
        case '}': case ']': --depth; break;
        case ',':
            if (at == SIZE_MAX || depth < best) {
                best = depth;
                at = i;
            }
            break;
        default: break;
        }
    }
    return at;
}

// How many runs for a text of len bytes: none (1) below the threshold.
unsigned chunksFor(size_t len, const ParseOptions& options) noexcept
{
    const size_t threshold = options.parallelThreshold;
    if (len < threshold || len < 2)
        return 1;
    unsigned n = options.threads;
    if (n == 0)
        n = std::min(std::max(std::thread::hardware_concurrency(), 1u), kMaxThreads);
    const size_t minChunk = std::max<size_t>(threshold / 8, 16);
    return unsigned(std::max<size_t>(1, std::min<size_t>(n, len / minChunk)));
}

struct Slot {
    ElementRun run;
    bool ok = false;
    int64_t live = 0; // library objects the worker made that are still alive
    std::thread thread;
};

class ParallelRuns final : public ElementRuns {
public:
    using Propose = std::function<size_t(size_t from, size_t window)>;
    using ParseRun = std::function<void(ElementRun&)>;

    ParallelRuns(size_t len, unsigned chunks, Propose propose, ParseRun parse)
        : propose_(std::move(propose)), parse_(std::move(parse)), slots_(chunks - 1)
    {
        chunk_ = len / chunks;
        window_ = std::min(kScanWindow, chunk_);
        first_ = propose_(chunk_, window_);
        for (size_t i = 0; i < slots_.size(); ++i) {
            try {
                slots_[i].thread = std::thread([this, i] { work(i); });
            } catch (...) {
                break; // fewer threads: the parse goes on by itself from the first run missing
            }
        }
    }
    ~ParallelRuns() override
    {
        for (Slot& slot : slots_)
            finish(slot);
    }
    ParallelRuns(const ParallelRuns&) = delete;
    ParallelRuns& operator=(const ParallelRuns&) = delete;

    size_t FirstStart() const noexcept override { return first_; }
    unsigned taken() const noexcept { return taken_; }

    ElementRun* Take(size_t pos) override
    {
        if (next_ >= slots_.size())
            return nullptr;
        Slot& slot = slots_[next_++];
        finish(slot);
        if (!slot.ok || !slot.run.finished || slot.run.start != pos) {
            next_ = slots_.size();
            return nullptr;
        }
        ++taken_;
        return &slot.run;
    }

private:
    void work(size_t i) noexcept
    {
        Slot& slot = slots_[i];
        const int64_t before = LiveObjectCount();
        try {
            // Both guesses of a run are made again here, the same as by its neighbours.
            slot.run.start = i == 0 ? first_ : propose_(chunk_ * (i + 1), window_);
            slot.run.stop = i + 1 < slots_.size() ? propose_(chunk_ * (i + 2), window_) : SIZE_MAX;
            if (slot.run.start != SIZE_MAX) {
                parse_(slot.run);
                slot.ok = true;
            }
        } catch (...) {
            slot.run.elements.clear();
        }
        slot.live = LiveObjectCount() - before;
    }
    static void finish(Slot& slot) noexcept
    {
        if (!slot.thread.joinable())
            return;
        slot.thread.join();
        AddLiveObjects(slot.live);
        slot.live = 0;
    }

    Propose propose_;
    ParseRun parse_;
    std::vector<Slot> slots_;
    size_t chunk_ = 0;
    size_t window_ = 0;
    size_t first_ = SIZE_MAX;
    size_t next_ = 0;
    unsigned taken_ = 0;
};

// Whether a parse into doc of a wrapped text of len bytes that starts with first may use runs.
unsigned chunksFor(const TOrvane& doc, size_t len, unsigned first, const ParseOptions& options) noexcept
{
    if (first != '[' || doc.ItemCount() != 0)
        return 1;
    return chunksFor(len, options);
}

} // namespace

void SetParallelParse(size_t thresholdBytes, unsigned threads) noexcept
{
    g_threshold.store(thresholdBytes, std::memory_order_relaxed);
    g_threads.store(threads, std::memory_order_relaxed);
}

size_t ParallelParseThreshold() noexcept { return g_threshold.load(std::memory_order_relaxed); }

unsigned ParallelParseThreads() noexcept { return g_threads.load(std::memory_order_relaxed); }

size_t ProposeBoundary(std::u16string_view text, size_t from, size_t window) noexcept
{
    return propose(text.data(), text.size(), from, window);
}

size_t ProposeBoundary(std::string_view bytes, size_t from, size_t window) noexcept
{
    return propose(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), from, window);
}

// The workers parse with a copy of the call's options each: the very value the calling thread
// parses with, whatever the process-wide settings do meanwhile.
unsigned ParseTextInParallel(TOrvane& doc, std::u16string_view text, const ParseOptions& options,
                             std::optional<uint64_t> byteBase)
{
    const unsigned chunks = chunksFor(doc, text.size() * 2, text.empty() ? 0u : unsigned(text[0]), options);
    if (chunks < 2) {
        ParseText(doc, text, options, true, byteBase);
        return 0;
    }
    (void)orvane::platform::codePage(); // chosen once, before the workers compare keys in it
    ParallelRuns runs(
        text.size(), chunks, [text](size_t from, size_t window) { return ProposeBoundary(text, from, window); },
        [text, options](ElementRun& run) { ParseElementRun(text, options, run); });
    ParseText(doc, text, options, true, byteBase, &runs);
    return runs.taken();
}

unsigned ParseBytesInParallel(TOrvane& doc, std::string_view bytes, ByteEncoding encoding, const ParseOptions& options,
                              uint64_t byteBase)
{
    const unsigned chunks = chunksFor(doc, bytes.size(), bytes.empty() ? 0u : uint8_t(bytes[0]), options);
    if (chunks < 2) {
        ParseBytes(doc, bytes, encoding, options, true, byteBase);
        return 0;
    }
    (void)orvane::platform::codePage();
    ParallelRuns runs(
        bytes.size(), chunks, [bytes](size_t from, size_t window) { return ProposeBoundary(bytes, from, window); },
        [bytes, encoding, options](ElementRun& run) { ParseElementRun(bytes, encoding, options, run); });
    ParseBytes(doc, bytes, encoding, options, true, byteBase, &runs);
    return runs.taken();
}

} // namespace orvane
