// Work cut into pieces that are made on several threads and taken in their order on the calling
// thread: kavelo-tree writes the lines of a long list of rows so, and prints them as one would.
#pragma once

#include <cstddef>
#include <functional>

namespace kavelo {

struct OrderedWork {
    size_t pieces = 0;
    // At most this many pieces are made and not yet taken at a time: a caller keeps what make(i)
    // gives in slot i % ahead.
    size_t ahead = 1;
    // On the calling thread, for i = 0, 1, ... in order, before make(i); may run ahead of take.
    std::function<void(size_t)> plan;
    // On any thread, several at once; must not throw.
    std::function<void(size_t)> make;
    // On the calling thread, for i = 0, 1, ... in order, once make(i) has returned.
    std::function<void(size_t)> take;
};

// Runs the work on the calling thread and on up to `workers` threads more: those that start, and
// under an address-space limit only as many as have room (orvane::access::AffordableWorkers). An
// error that plan or take raises ends the workers and goes on.
void RunInOrder(const OrderedWork& work, unsigned workers);

} // namespace kavelo
