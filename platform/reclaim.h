// Freeing without recursion. Values nest (a document holds documents, an array holds arrays), and
// freeing the outermost one would free the next inside its destructor, and so on: a million levels
// would overflow the call stack. reclaim() runs at most one destructor at a time per thread; a
// destructor that frees nested objects meanwhile only queues them, and the outermost call runs
// the queue.
#pragma once

namespace orvane::platform {

using DestroyFn = void (*)(void*) noexcept;

// Runs destroy(object) now, or after the destructor currently running on this thread.
void reclaim(DestroyFn destroy, void* object) noexcept;

} // namespace orvane::platform
