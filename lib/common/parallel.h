#pragma once
// Work shared among threads without changing what it makes: items are
// numbered, each is done by exactly one thread into a place of its own, and
// the caller combines the places in number order. No pool outlives a call.

#include <cstddef>
#include <functional>
#include <memory>

namespace common {

// The processors this process may run on (its affinity), at least 1.
int available_threads();

// The threads a run asks for: n, or available_threads() where n is 0.
int thread_count(int requested);

// The threads worth starting for work of `amount` units, each to have at
// least `least` of them: amount / least, within 1 and `threads`. A thread
// costs some tens of microseconds to start and join, more than a small
// image's share of a stage takes.
int threads_for(int threads, std::size_t amount, std::size_t least);

// The least pixels of an image stage given a thread of its own: an edge
// detection of this many takes about a millisecond.
inline constexpr std::size_t least_pixels_a_thread = std::size_t{1} << 17;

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

namespace common {

// Items made on `threads` threads in any order and taken on the caller's
// thread in item order: produce(i, worker) for every i in [0, count), each
// on one of the worker threads 1 to threads (so that each can keep buffers
// of its own); consume(i) on the caller's thread for i = 0, 1, ... as soon
// as item i is made. No item is made more than `window` items ahead of the
// last one taken, so that the places the items are made into can be a ring
// of `window` (item i into place i % window). A failure in either is
// rethrown here (the lowest item's first) once every thread has stopped;
// nothing is taken after it. With threads below 1, or no thread to be
// had, each item is made and taken in turn on the caller's thread.
void ordered_pipeline(int threads, std::size_t count, std::size_t window,
                      const std::function<void(std::size_t, std::size_t)>& produce,
                      const std::function<void(std::size_t)>& consume);

}  // namespace common
