#pragma once
// Work shared among threads without changing what it makes: items are
// numbered, each is done by exactly one thread into a place of its own, and
// the caller combines the places in number order. No pool outlives a call.

#include <cstddef>
#include <functional>

namespace common {

// The processors this process may run on (its affinity), at least 1.
int available_threads();

// The threads a run asks for: n, or available_threads() where n is 0.
int thread_count(int requested);

// Calls body(i) once for every i in [0, count), on up to `threads` threads
// (the caller's among them), handing out blocks of `grain` consecutive
// items as threads come free. The first exception a body throws (by item
// number among those that threw) is rethrown here after every thread has
// stopped; items not yet started are then skipped. With one thread, or one
// block, everything runs on the caller's thread in item order.
void parallel_for(int threads, std::size_t count, std::size_t grain,
                  const std::function<void(std::size_t)>& body);

// The threads parallel_for_workers runs for these arguments, at least 1.
std::size_t worker_count(int threads, std::size_t count, std::size_t grain);

// parallel_for, with body(i, worker) told which of the worker_count()
// threads runs it (the caller's is 0), so that each can keep buffers of
// its own from item to item.
void parallel_for_workers(int threads, std::size_t count, std::size_t grain,
                          const std::function<void(std::size_t, std::size_t)>& body);

}  // namespace common
