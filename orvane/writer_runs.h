// Parts of one UTF-8 text written on worker threads, each into a buffer of its own, and handed to
// a sink by the calling thread in their order.
#pragma once

#include "orvane/orvane.h"
#include "orvane/worker_threads.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane {

// Raised by a part's make on a worker thread: the part needs the calling thread (it makes
// documents), which may write it itself (WriteHere); the parts after it are still made.
struct TPartForCaller {};

// Parts 0 .. count - 1 of a text, each written by make(part, sink, false) on a worker thread into
// a buffer of its own. Workers stay at most a few parts ahead of the one Send hands on, so that
// the buffers held are those few parts' worth. A part whose make raises is not sent: after
// TPartForCaller the caller may write it (WriteHere) and send on from the next; after anything
// else no later part is made, and the caller writes them all itself, meeting the same failure
// there if it is one.
class TWriteRuns {
public:
    using Make = std::function<void(size_t part, IJSONSink& out, bool here)>;

    // Starts up to `workers` threads (fewer where threads or room for them cannot be had). Raises
    // EOutOfMemory or std::bad_alloc when memory for the parts runs out.
    TWriteRuns(size_t count, unsigned workers, Make make);
    // Stops the workers and waits for them.
    ~TWriteRuns();
    TWriteRuns(const TWriteRuns&) = delete;
    TWriteRuns& operator=(const TWriteRuns&) = delete;

    // The threads started: none, and no part will be made.
    size_t Workers() const noexcept { return threads_.size(); }

    // The parts from `from` on, in order, to sink, in pieces of at most kWriteChunkBytes, up to
    // the first that was not made; returns its index (the count when all were sent), forCaller
    // telling whether it raised TPartForCaller. What sink raises goes on to the caller.
    size_t Send(IJSONSink& sink, size_t from, bool& forCaller);

    // Part `part` made on the calling thread, by make(part, buffer, true), then sent; false, and
    // nothing sent, when that raises.
    bool WriteHere(size_t part, IJSONSink& sink);

private:
    struct Bytes {
        char* data = nullptr;
        size_t size = 0;
        size_t room = 0;
        Bytes() noexcept = default;
        Bytes(Bytes&& other) noexcept;
        Bytes& operator=(Bytes&& other) noexcept;
        ~Bytes();
    };
    class Collect;
    enum class State : unsigned char { Pending, Making, Made, ForCaller, Failed };
    struct Part {
        State state = State::Pending;
        Bytes bytes;
    };

    void work();

    Make make_;
    std::vector<Part> parts_;
    std::vector<Bytes> spare_;   // buffers of parts sent, for later parts
    size_t next_ = 0;            // the next part a worker takes
    size_t sent_ = 0;            // parts handed on
    size_t failed_ = SIZE_MAX;   // the first part that failed
    size_t ahead_ = 0;           // how far past sent_ the workers may go
    size_t awaited_ = SIZE_MAX; // the part Send waits for
    size_t idle_ = 0;            // workers waiting for room
    bool stop_ = false;
    std::mutex lock_;
    std::condition_variable made_; // a part was made or failed
    std::condition_variable room_; // a part was sent, or the workers are to stop
    std::vector<std::unique_ptr<WorkerThread>> threads_;
};

} // namespace orvane
