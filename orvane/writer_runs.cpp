/*
 * Makes the parts of a text in parallel yet delivers them in order. A worker takes the lowest
 * untaken part, has it written into a growable buffer and stores the result with its state; Send
 * waits for the parts in turn, passes them to the sink and recycles their buffers. One mutex
 * guards the part states, counters and spare buffers, and is not held while text is made or sent.
 * Each part sent lets the workers go one further, which bounds the text held.
 */
#include "orvane/writer_runs.h"

#include "orvane/platform/errors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace orvane {

namespace {

// Address space the calling thread keeps for itself beside the workers.
constexpr uint64_t kCallerReserve = uint64_t(64) << 20;

} // namespace

TWriteRuns::Bytes::Bytes(Bytes&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)), room(std::exchange(other.room, 0))
{
}

TWriteRuns::Bytes& TWriteRuns::Bytes::operator=(Bytes&& other) noexcept
{
    // Without this test a self-move would free the block and then keep the dangling pointer.
    if (this != &other) {
        std::free(data);
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        room = std::exchange(other.room, 0);
    }
    return *this;
}

TWriteRuns::Bytes::~Bytes() { std::free(data); }

// A part's text, appended to its buffer as the writer hands it on.
class TWriteRuns::Collect final : public IJSONSink {
public:
    explicit Collect(Bytes& bytes) : bytes_(bytes) {}
    void Write(const char* bytes, size_t count) override
    {
        if (bytes_.room - bytes_.size < count) {
            size_t room = std::max<size_t>(bytes_.room, kWriteChunkBytes);
            while (room - bytes_.size < count) {
                // Tested before doubling, so room cannot wrap around.
                if (room > SIZE_MAX / 4)
                    orvane::platform::throwOutOfMemory();
                room *= 2;
            }
            void* grown = std::realloc(bytes_.data, room);
            // A failed realloc leaves the old block with bytes_, whose destructor still frees it.
            if (!grown)
                orvane::platform::throwOutOfMemory();
            bytes_.data = static_cast<char*>(grown);
            bytes_.room = room;
        }
        std::memcpy(bytes_.data + bytes_.size, bytes, count);
        bytes_.size += count;
    }

private:
    Bytes& bytes_;
};

TWriteRuns::TWriteRuns(size_t count, unsigned workers, Make make) : make_(std::move(make)), parts_(count)
{
    workers = AffordableWorkers(unsigned(std::min<size_t>(workers, count)), kCallerReserve);
    // With 4 workers this is 10: once 3 parts are sent, parts up to index 12 may be taken.
    ahead_ = 2 * size_t(workers) + 2;
    // Reserved before any thread starts, so returning a buffer in Send never allocates under the
    // lock.
    spare_.reserve(ahead_);
    threads_.reserve(workers);
    for (unsigned k = 0; k < workers; ++k) {
        auto thread = std::make_unique<WorkerThread>([this] { work(); });
        if (!thread->start())
            break;
        threads_.push_back(std::move(thread));
    }
}

TWriteRuns::~TWriteRuns()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    room_.notify_all();
    // The lock is released by now, since workers need it to see stop_ and leave; a part being made
    // is finished first.
    threads_.clear(); // joins them
}

void TWriteRuns::work()
{
    for (;;) {
        size_t part;
        Bytes bytes;
        {
            std::unique_lock<std::mutex> guard(lock_);
            ++idle_;
            room_.wait(guard, [&] { return stop_ || next_ >= parts_.size() || next_ >= failed_ || next_ < sent_ + ahead_; });
            --idle_;
            if (stop_ || next_ >= parts_.size() || next_ >= failed_)
                return;
            part = next_++;
            parts_[part].state = State::Making;
            if (!spare_.empty()) {
                bytes = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        // Drops the old text of a recycled buffer but keeps its room.
        bytes.size = 0;
        State made = State::Made;
        try {
            Collect out(bytes);
            make_(part, out, false);
        } catch (const TPartForCaller&) {
            made = State::ForCaller;
        } catch (...) {
            // Whatever it was, the calling thread writes this part itself, and raises it there.
            made = State::Failed;
        }
        bool awaited;
        {
            std::lock_guard<std::mutex> guard(lock_);
            parts_[part].bytes = std::move(bytes);
            parts_[part].state = made;
            // Parts are taken in order, so all below failed_ are already taken and Send still gets
            // their results.
            if (made == State::Failed)
                failed_ = std::min(failed_, part);
            // Read under the lock that Send sets it under, so either Send sees the new state or
            // this worker sees that it must notify.
            awaited = awaited_ == part;
        }
        if (awaited)
            made_.notify_one();
    }
}

size_t TWriteRuns::Send(IJSONSink& sink, size_t from, bool& forCaller)
{
    forCaller = false;
    if (threads_.empty())
        return from;
    for (size_t part = from; part < parts_.size(); ++part) {
        Bytes bytes;
        bool made;
        {
            std::unique_lock<std::mutex> guard(lock_);
            awaited_ = part;
            // Relies on the order of State: Made, ForCaller and Failed all end the wait. Parts
            // after a failed one may stay Pending, so Send must not be asked for them.
            made_.wait(guard, [&] { return parts_[part].state >= State::Made; });
            awaited_ = SIZE_MAX;
            made = parts_[part].state == State::Made;
            forCaller = parts_[part].state == State::ForCaller;
            bytes = std::move(parts_[part].bytes);
        }
        if (made)
            for (size_t at = 0; at < bytes.size; at += kWriteChunkBytes)
                sink.Write(bytes.data + at, std::min(kWriteChunkBytes, bytes.size - at));
        bool idle;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Counts unmade parts too, so workers go on while the caller writes a ForCaller part.
            sent_ = part + 1;
            if (spare_.size() < ahead_)
                spare_.push_back(std::move(bytes));
            idle = idle_ != 0;
        }
        if (idle)
            room_.notify_one();
        if (!made)
            return part;
    }
    return parts_.size();
}

bool TWriteRuns::WriteHere(size_t part, IJSONSink& sink)
{
    Bytes bytes;
    try {
        Collect out(bytes);
        make_(part, out, true);
    } catch (...) {
        // The caller writes it as part of its own walk, and raises there what this raised.
        return false;
    }
    // Sent only after make_ has succeeded, so a failure leaves no partial text in the sink; what
    // the sink raises passes to the caller.
    for (size_t at = 0; at < bytes.size; at += kWriteChunkBytes)
        sink.Write(bytes.data + at, std::min(kWriteChunkBytes, bytes.size - at));
    return true;
}

} // namespace orvane
