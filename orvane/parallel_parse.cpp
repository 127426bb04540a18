// Runs of a top-level array's elements are parsed on worker threads, each from a guessed item
// boundary up to the next guess, while the calling thread parses the text from its start. When
// the calling thread reaches a guess exactly at an item boundary of that array, it is in the
// state a run starts in; a run ends at an item boundary (or at the array's "]") in the same
// state, so the next run follows on when it starts exactly there. Each run taken is thus what the
// parse itself would have made from there; a run that does not start where the parse finds an
// item boundary, failed, or was not parsed yet is given up, and the parse goes on by itself to
// the start of the next. Errors, positions and the partial document are therefore those of the
// parse on one thread.
//
// Bounds. The text is cut into chunks, several per thread, and a worker parses one chunk's run at
// a time, only a few chunks ahead of the calling thread: the results waiting to be taken are
// those few chunks' worth. A run stops at its chunk's end (ParseElementRun ends it at its last
// item boundary before a stop it reaches inside an element), and once the parse has gone past a
// run's start elsewhere than at an item boundary the run is cancelled: a wrong guess costs at
// most the part of a chunk parsed before it was known. The window of chunks ahead opens as runs
// are taken and closes as they are given up; when they are given up much more often than taken,
// no more are started. Workers are only started where memory for them can be had, and when the
// calling thread runs out of memory all the same, the text is parsed again on that thread alone.
//
// Values made on a worker are handed over under the lock that also publishes the run, after the
// worker's parser is gone, so their reference counts need no atomics; the library's count of
// live objects moves with them.
//
// A flat record is made the same way, of runs of a top-level array's elements or of a root
// object's members: a worker writes the words of its run's items on a tape of its own, and the
// parse that takes the run appends them to the record, the index past each container moved by
// where they land, and unifies the array's element type with the run's element types in order.
// Each piece has the units of its strings and keys in a block of its own, which the parse appends
// to the record's, the offsets of its strings moved by where they land.
// An object keeps its pairs in text order, repeats included, so a root object's runs are as
// simple as an array's.
#include "orvane/parallel_parse.h"

#include "orvane/base.h"
#include "orvane/options.h"
#include "orvane/store.h"
#include "orvane/worker_threads.h"
#include "orvane/platform/codepage.h"
#include "orvane/platform/errors.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvane {

namespace {

std::atomic<size_t> g_threshold{size_t(8) << 20};
std::atomic<unsigned> g_threads{0};
std::atomic<bool> g_awaitRuns{false};

// Enough text for several elements of a typical array, so that the shallowest "," is between two
// of them.
constexpr size_t kScanWindow = 64 * 1024;
// Chunks per thread: enough that the few parsed ahead of the calling thread are a small part of
// the text, and that threads finishing at different times wait little for each other.
constexpr size_t kChunksPerThread = 8;
// At most this much text in a chunk: the pieces parsed ahead of the calling thread, which wait
// beside the record as it grows, are a few chunks per worker whatever the size of the text
// (smaller chunks cost more guesses than they save).
constexpr size_t kMaxChunk = size_t(1) << 20;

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

enum class SlotState : uint8_t { Pending, Parsing, Done, Dropped };

struct Slot {
    SlotState state = SlotState::Pending;
    bool ok = false; // Done: parsed to its end without an error
    bool reading = false; // a worker reads its chunk's text, even once it was given up
    ElementRun run;
    std::atomic<bool> cancel{false};
    int64_t live = 0; // library objects the worker made for it that are still alive
};

// A run's elements or piece left behind, and the count of live objects they hold.
struct Waste {
    std::vector<orvane::platform::Variant> elements;
    FlatPiece flat;
    int64_t live = 0;
};

constexpr size_t kUnknown = SIZE_MAX - 1; // a chunk's start not yet guessed
constexpr size_t kSparePieces = 2;

class ParallelRuns final : public ElementRuns {
public:
    using Propose = std::function<size_t(size_t from, size_t window)>;
    using ParseRun = std::function<void(ElementRun&)>;

    // offsets: where each chunk begins, then the length of the text.
    ParallelRuns(std::vector<size_t> offsets, unsigned workers, Propose propose, ParseRun parse)
        : propose_(std::move(propose)), parse_(std::move(parse)), offsets_(std::move(offsets)),
          slots_(offsets_.size() - 1), starts_(offsets_.size(), kUnknown)
    {
        const size_t chunks = slots_.size();
        starts_[0] = 0;
        starts_[chunks] = SIZE_MAX;
        next_ = 1;
        dispatched_ = 1;
        advance(); // before the workers share the state
        wanted_ = workers;
        maxWindow_ = 2 * size_t(workers);
        threads_.reserve(workers);
        startWorkers();
    }
    ~ParallelRuns() override
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            ending_ = true;
            for (Slot& slot : slots_)
                slot.cancel.store(true, std::memory_order_relaxed);
        }
        wake_.notify_all();
        threads_.clear(); // joins them
        for (Slot& slot : slots_) {
            if (slot.state == SlotState::Done) {
                AddLiveObjects(slot.live);
                slot.run.elements.clear();
            }
        }
        for (Waste& w : waste_) {
            AddLiveObjects(w.live);
            w.elements.clear();
        }
    }
    ParallelRuns(const ParallelRuns&) = delete;
    ParallelRuns& operator=(const ParallelRuns&) = delete;

    size_t NextStart() const noexcept override { return nextStart_; }

    // The start of the first chunk that a worker still reads or may yet read: the next run's, while
    // there is one, or one given up, until its worker sees it cancelled.
    size_t ReadFrom() const noexcept override
    {
        std::lock_guard<std::mutex> guard(lock_);
        size_t from = nextStart_ != SIZE_MAX ? offsets_[next_] : SIZE_MAX;
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].reading && offsets_[i] < from)
                from = offsets_[i];
        return from;
    }

    ElementRun* Take(size_t pos, bool boundary) override
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (lastTaken_) {
            // The parse is done with the run it took last: the room of its piece goes to a later
            // run, two of them kept (more only hold memory while the record grows).
            if (lastTaken_->flat.words && spare_.size() < kSparePieces)
                spare_.push_back(std::move(lastTaken_->flat));
            lastTaken_->flat = FlatPiece{};
            lastTaken_ = nullptr;
        }
        Slot& slot = slots_[next_];
        ElementRun* taken = nullptr;
        if (awaitRuns_)
            wait_.wait(guard, [&] { return slot.state != SlotState::Pending || stopped_; });
        if (slot.state == SlotState::Pending) {
            // No worker has it: the parse goes on by itself over it.
            slot.state = SlotState::Dropped;
        } else if (!boundary || pos != nextStart_) {
            giveUp(slot);
        } else {
            wait_.wait(guard, [&] { return slot.state == SlotState::Done; });
            if (slot.ok && slot.run.finished) {
                AddLiveObjects(slot.live);
                slot.live = 0;
                slot.state = SlotState::Dropped; // its elements are the parse's now
                ++stats_.taken;
                stats_.takenBytes += slot.run.end - slot.run.start;
                windowOpen_ = std::min(maxWindow_, windowOpen_ * 2);
                taken = &slot.run;
                lastTaken_ = taken;
            } else {
                giveUp(slot);
            }
        }
        ++next_;
        advance(&guard);
        guard.unlock();
        if (threads_.size() < wanted_ && taken)
            startWorkers();
        return taken;
    }

    // Workers for the chunks the window holds, up to those wanted; fewer when threads cannot be
    // had, and none at all: then no chunk is parsed ahead. Called by the parse's thread only.
    void startWorkers() noexcept
    {
        size_t want;
        {
            std::lock_guard<std::mutex> guard(lock_);
            want = stopped_ ? 0 : std::min<size_t>(wanted_, windowOpen_);
        }
        while (threads_.size() < want) {
            try {
                auto thread = std::make_unique<WorkerThread>([this] { work(); });
                if (thread->start()) {
                    threads_.push_back(std::move(thread));
                    continue;
                }
            } catch (...) {
            }
            std::lock_guard<std::mutex> guard(lock_);
            wanted_ = unsigned(threads_.size());
            maxWindow_ = 2 * threads_.size();
            if (threads_.empty()) {
                stopped_ = true;
                advance();
            }
            break;
        }
    }

    ParallelStats stats() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        ParallelStats s = stats_;
        s.chunks = unsigned(slots_.size());
        s.workers = unsigned(threads_.size()); // read on the parse's thread, which starts them
        return s;
    }

private:
    // A run that cannot be taken: cancelled, and its elements left to a worker to free.
    void giveUp(Slot& slot)
    {
        ++stats_.givenUp;
        windowOpen_ = std::max<size_t>(1, windowOpen_ / 2);
        if (stats_.givenUp >= 2 + stats_.taken / 4)
            stopped_ = true; // the guesses mostly fail: no more runs
        slot.cancel.store(true, std::memory_order_relaxed);
        if (slot.state == SlotState::Done) {
            if (slot.ok && slot.run.finished) // else counted by its worker
                stats_.wastedBytes += slot.run.end - slot.run.start;
            waste_.push_back(Waste{std::move(slot.run.elements), std::move(slot.run.flat), slot.live});
            slot.live = 0;
            wake_.notify_one();
        }
        slot.state = SlotState::Dropped;
    }

    // The start of the next run the parse meets, skipping chunks without one; called with the
    // lock held, or before the workers run.
    void advance(std::unique_lock<std::mutex>* guard = nullptr)
    {
        for (;;) {
            if (next_ >= slots_.size() || (stopped_ && next_ >= dispatched_)) {
                nextStart_ = SIZE_MAX;
                break;
            }
            if (starts_[next_] == kUnknown) {
                // Guessed here without the lock: the same guess a worker makes.
                if (guard)
                    guard->unlock();
                const size_t start = guess(next_);
                if (guard)
                    guard->lock();
                starts_[next_] = start;
            }
            if (starts_[next_] != SIZE_MAX) {
                nextStart_ = starts_[next_];
                break;
            }
            if (slots_[next_].state == SlotState::Pending)
                slots_[next_].state = SlotState::Dropped;
            ++next_;
        }
        dispatched_ = std::max(dispatched_, next_);
        wake_.notify_all();
    }

    // The chunk a worker may parse next: the first not started, within the window ahead of the
    // parse; slots_.size() when there is none.
    size_t claimable() const noexcept
    {
        if (stopped_ || dispatched_ >= slots_.size() || dispatched_ >= next_ + std::min(windowOpen_, maxWindow_))
            return slots_.size();
        return dispatched_;
    }

    void work() noexcept
    {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return ending_ || !waste_.empty() || claimable() < slots_.size(); });
            if (ending_)
                return;
            if (!waste_.empty()) {
                Waste w = std::move(waste_.back());
                waste_.pop_back();
                guard.unlock();
                w.elements.clear(); // freed here, not on the parse's thread
                w.flat = FlatPiece{};
                guard.lock();
                continue;
            }
            const size_t i = claimable();
            Slot& slot = slots_[i];
            slot.state = SlotState::Parsing;
            slot.reading = true;
            dispatched_ = i + 1;
            if (awaitRuns_)
                wait_.notify_all();
            size_t start = starts_[i];
            size_t stop = starts_[i + 1];
            if (!spare_.empty()) {
                slot.run.flat = std::move(spare_.back());
                spare_.pop_back();
            }
            guard.unlock();
            parseSlot(i, slot, start, stop);
            guard.lock();
            slot.reading = false;
            if (start != kUnknown)
                starts_[i] = start;
            if (i + 1 < slots_.size() && starts_[i + 1] == kUnknown)
                starts_[i + 1] = stop;
            if (!slot.ok || !slot.run.finished)
                stats_.wastedBytes += slot.run.end > slot.run.start ? slot.run.end - slot.run.start : 0;
            slot.state = SlotState::Done;
            wait_.notify_all();
        }
    }

    // The guess of where chunk i's run starts: in the chunk's first part.
    size_t guess(size_t i) const
    {
        if (i + 1 >= offsets_.size())
            return SIZE_MAX;
        return propose_(offsets_[i], std::min(kScanWindow, offsets_[i + 1] - offsets_[i]));
    }

    // Parses the run of chunk i, guessing its start and stop when they are not known yet.
    void parseSlot(size_t i, Slot& slot, size_t& start, size_t& stop) noexcept
    {
        const int64_t before = LiveObjectCount();
        try {
            if (start == kUnknown)
                start = guess(i);
            if (stop == kUnknown)
                stop = guess(i + 1);
            slot.run.start = start;
            // A chunk whose end has no guess still ends its run there.
            slot.run.stop = i + 1 < slots_.size() ? (stop == SIZE_MAX ? offsets_[i + 1] : stop) : SIZE_MAX;
            slot.run.cancel = &slot.cancel;
            if (start != SIZE_MAX && !slot.cancel.load(std::memory_order_relaxed)) {
                // Where an error leaves it unknown, how far the run went is taken as its chunk.
                slot.run.end = std::min(slot.run.stop, offsets_[i + 1]);
                parse_(slot.run);
                slot.ok = true;
            }
        } catch (const orvane::platform::EOutOfMemory&) {
            std::lock_guard<std::mutex> guard(lock_);
            stopped_ = true; // memory is short: the parse goes on by itself
            wait_.notify_all();
        } catch (...) {
        }
        if (!slot.ok || !slot.run.finished) {
            slot.run.elements.clear();
            slot.run.flat = FlatPiece{};
        }
        slot.live = LiveObjectCount() - before;
    }

    Propose propose_;
    ParseRun parse_;
    const std::vector<size_t> offsets_;
    std::vector<Slot> slots_;
    std::vector<size_t> starts_; // of each chunk's run, then SIZE_MAX for the end
    std::vector<Waste> waste_;
    std::vector<FlatPiece> spare_; // the room of pieces taken, for later runs
    ElementRun* lastTaken_ = nullptr;
    std::vector<std::unique_ptr<WorkerThread>> threads_;
    mutable std::mutex lock_;
    std::condition_variable wake_; // workers: something to parse or free, or the end
    std::condition_variable wait_; // the parse: a run is done
    size_t next_ = 0;       // the chunk whose run the parse meets next
    size_t dispatched_ = 0; // the chunks before it were started or dropped
    size_t nextStart_ = SIZE_MAX;
    size_t windowOpen_ = 2; // chunks ahead of the parse that workers may start
    size_t maxWindow_ = 0;
    unsigned wanted_ = 0; // workers to have, at most
    bool stopped_ = false;
    bool ending_ = false;
    const bool awaitRuns_ = g_awaitRuns.load(std::memory_order_relaxed);
    ParallelStats stats_;
};

// The chunks of a parse into doc of a text of len bytes that may have runs (a wrapped text that
// starts with "[", or for a flat record any other), and the workers for them: none below the
// threshold or into a document with items. Large chunks begin
// small, each twice the one before up to the full size, so that the first guesses are checked
// early: a text whose guesses fail costs little, one whose guesses hold soon has every worker
// busy.
std::vector<size_t> chunksFor(const TOrvane& doc, size_t len, bool runs, const ParseOptions& options,
                              unsigned& workers)
{
    workers = 0;
    const size_t threshold = options.parallelThreshold;
    if (!runs || doc.IsFlat() || doc.ItemCount() != 0 || len < threshold || len < 2)
        return {};
    const unsigned n = ThreadsWanted(options.threads);
    if (n < 2)
        return {};
    const size_t minChunk = std::max<size_t>(std::min<size_t>(threshold / 8, kMaxChunk), 16);
    const size_t full = std::max(minChunk, std::min(len / (size_t(n) * kChunksPerThread), kMaxChunk));
    std::vector<size_t> offsets;
    try {
        offsets.push_back(0);
        const size_t first = std::max(full / 16, std::min<size_t>(full, 4096));
        // The last chunk takes the rest, from half a chunk up to one and a half.
        for (size_t size = first; len - offsets.back() > size + size / 2; size = std::min(full, size * 2))
            offsets.push_back(offsets.back() + size);
        offsets.push_back(len);
    } catch (const std::bad_alloc&) {
        return {}; // on one thread, then
    }
    if (offsets.size() < 3)
        return {};
    // Room for the parse itself beside the workers: several times the text.
    workers = AffordableWorkers(unsigned(std::min<size_t>(n - 1, offsets.size() - 2)), uint64_t(len) * 8 + (uint64_t(64) << 20));
    if (workers == 0)
        return {};
    return offsets;
}

// The runs, unless memory for them runs out: then none, and the caller parses on its own thread.
void startRuns(std::optional<ParallelRuns>& runs, std::vector<size_t> offsets, unsigned workers,
               ParallelRuns::Propose propose, ParallelRuns::ParseRun parseRun)
{
    try {
        runs.emplace(std::move(offsets), workers, std::move(propose), std::move(parseRun));
    } catch (const std::bad_alloc&) {
    } catch (const orvane::platform::EOutOfMemory&) {
    }
}

// Parses with runs on workers; when memory runs out meanwhile, the workers and all they made
// are let go and the text is parsed again on this thread alone, into the document, which holds
// nothing yet.
template <class Serial>
ParallelStats parseWithRuns(TOrvane& doc, std::vector<size_t> offsets, unsigned workers,
                            ParallelRuns::Propose propose, ParallelRuns::ParseRun parseRun, Serial&& serial)
{
    (void)orvane::platform::codePage(); // chosen once, before the workers compare keys in it
    ParallelStats stats;
    {
        std::optional<ParallelRuns> runs;
        startRuns(runs, std::move(offsets), workers, std::move(propose), std::move(parseRun));
        if (runs) {
            try {
                serial(&*runs);
                return runs->stats();
            } catch (const orvane::platform::EOutOfMemory&) {
                if (doc.ItemCount() != 0)
                    throw;
                stats = runs->stats();
            }
        }
    }
    stats.retried = true;
    serial(nullptr);
    return stats;
}

// The same for a flat record: when memory runs out, the record is made again on this thread
// alone; a text that does not parse so (an error, or beyond the record's fields) is refused as on
// one thread.
template <class Flat>
bool flatWithRuns(std::vector<size_t> offsets, unsigned workers, ParallelRuns::Propose propose,
                  ParallelRuns::ParseRun parseRun, Flat&& flat, InputPages* pages, ParallelStats* stats)
{
    ParallelStats done;
    {
        std::optional<ParallelRuns> runs;
        startRuns(runs, std::move(offsets), workers, std::move(propose), std::move(parseRun));
        if (runs) {
            bool outOfMemory = false;
            const bool parsed = flat(&*runs, &outOfMemory);
            done = runs->stats();
            if (parsed || !outOfMemory) {
                if (stats)
                    *stats = done;
                return parsed;
            }
        }
    }
    done.retried = true;
    if (stats)
        *stats = done;
    if (pages)
        pages->Restore(); // the text given back behind the first parse is read again
    return flat(nullptr, nullptr);
}

} // namespace

void SetParallelParse(size_t thresholdBytes, unsigned threads) noexcept
{
    g_threshold.store(thresholdBytes, std::memory_order_relaxed);
    g_threads.store(threads, std::memory_order_relaxed);
}

size_t ParallelParseThreshold() noexcept { return g_threshold.load(std::memory_order_relaxed); }

unsigned ParallelParseThreads() noexcept { return g_threads.load(std::memory_order_relaxed); }

void AwaitParallelRuns(bool on) noexcept { g_awaitRuns.store(on, std::memory_order_relaxed); }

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
ParallelStats ParseTextInParallel(TOrvane& doc, std::u16string_view text, const ParseOptions& options,
                                  std::optional<uint64_t> byteBase)
{
    unsigned workers = 0;
    std::vector<size_t> offsets =
        chunksFor(doc, text.size() * 2, !text.empty() && text[0] == u'[', options, workers);
    if (offsets.empty()) {
        ParseText(doc, text, options, true, byteBase);
        return {};
    }
    for (size_t& at : offsets)
        at /= 2; // in units
    return parseWithRuns(
        doc, std::move(offsets), workers,
        [text](size_t from, size_t window) { return ProposeBoundary(text, from, window); },
        [text, options](ElementRun& run) { ParseElementRun(text, options, run); },
        [&](ElementRuns* runs) { ParseText(doc, text, options, true, byteBase, runs); });
}

ParallelStats ParseBytesInParallel(TOrvane& doc, std::string_view bytes, ByteEncoding encoding,
                                   const ParseOptions& options, uint64_t byteBase)
{
    unsigned workers = 0;
    std::vector<size_t> offsets =
        chunksFor(doc, bytes.size(), !bytes.empty() && bytes[0] == '[', options, workers);
    if (offsets.empty()) {
        ParseBytes(doc, bytes, encoding, options, true, byteBase);
        return {};
    }
    return parseWithRuns(
        doc, std::move(offsets), workers,
        [bytes](size_t from, size_t window) { return ProposeBoundary(bytes, from, window); },
        [bytes, encoding, options](ElementRun& run) { ParseElementRun(bytes, encoding, options, run); },
        [&](ElementRuns* runs) { ParseBytes(doc, bytes, encoding, options, true, byteBase, runs); });
}

bool ParseTextFlatInParallel(TOrvane& doc, std::u16string_view text, const ParseOptions& options, bool wrapped,
                             InputPages* pages, ParallelStats* stats)
{
    if (stats)
        *stats = {};
    unsigned workers = 0;
    std::vector<size_t> offsets =
        chunksFor(doc, text.size() * 2, !wrapped || (!text.empty() && text[0] == u'['), options, workers);
    if (offsets.empty())
        return ParseTextFlat(doc, text, options, wrapped, pages);
    for (size_t& at : offsets)
        at /= 2; // in units
    return flatWithRuns(
        std::move(offsets), workers,
        [text](size_t from, size_t window) { return ProposeBoundary(text, from, window); },
        [text, options, wrapped, copy = pages != nullptr](ElementRun& run) {
            ParseFlatRun(text, options, wrapped, run, copy);
        },
        [&](ElementRuns* runs, bool* outOfMemory) {
            return ParseTextFlat(doc, text, options, wrapped, pages, runs, outOfMemory);
        },
        pages, stats);
}

bool ParseBytesFlatInParallel(TOrvane& doc, std::string_view bytes, ByteEncoding encoding, const ParseOptions& options,
                              bool wrapped, InputPages* pages, ParallelStats* stats)
{
    if (stats)
        *stats = {};
    unsigned workers = 0;
    std::vector<size_t> offsets =
        chunksFor(doc, bytes.size(), !wrapped || (!bytes.empty() && bytes[0] == '['), options, workers);
    if (offsets.empty())
        return ParseBytesFlat(doc, bytes, encoding, options, wrapped, pages);
    return flatWithRuns(
        std::move(offsets), workers,
        [bytes](size_t from, size_t window) { return ProposeBoundary(bytes, from, window); },
        [bytes, encoding, options, wrapped, copy = pages != nullptr](ElementRun& run) {
            ParseFlatRun(bytes, encoding, options, wrapped, run, copy);
        },
        [&](ElementRuns* runs, bool* outOfMemory) {
            return ParseBytesFlat(doc, bytes, encoding, options, wrapped, pages, runs, outOfMemory);
        },
        pages, stats);
}

} // namespace orvane
