#include "common/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace common {

int available_threads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

int thread_count(int requested) { return requested > 0 ? requested : available_threads(); }

std::size_t worker_count(int threads, std::size_t count, std::size_t grain) {
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t blocks = (count + grain - 1) / grain;
    return std::max<std::size_t>(1,
                                 std::min(static_cast<std::size_t>(std::max(threads, 1)), blocks));
}

void parallel_for(int threads, std::size_t count, std::size_t grain,
                  const std::function<void(std::size_t)>& body) {
    parallel_for_workers(threads, count, grain, [&body](std::size_t i, std::size_t) { body(i); });
}

void parallel_for_workers(int threads, std::size_t count, std::size_t grain,
                          const std::function<void(std::size_t, std::size_t)>& body) {
    const std::size_t workers = worker_count(threads, count, grain);
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t blocks = (count + grain - 1) / grain;
    if (workers <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            body(i, 0);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failure_lock;
    std::exception_ptr failure;
    std::size_t failure_item = count;
    auto work = [&](std::size_t worker) {
        for (;;) {
            const std::size_t block = next.fetch_add(1, std::memory_order_relaxed);
            if (block >= blocks || failed.load(std::memory_order_relaxed))
                return;
            const std::size_t end = std::min(count, (block + 1) * grain);
            for (std::size_t i = block * grain; i < end; ++i) {
                try {
                    body(i, worker);
                } catch (...) {
                    const std::lock_guard<std::mutex> hold(failure_lock);
                    if (i < failure_item) {
                        failure_item = i;
                        failure = std::current_exception();
                    }
                    failed.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        }
    };
    std::vector<std::thread> started;
    started.reserve(workers - 1);
    try {
        for (std::size_t t = 1; t < workers; ++t)
            started.emplace_back(work, t);
    } catch (...) {
        // A thread that cannot be started leaves its share to the others.
    }
    work(0);
    for (std::thread& t : started)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace common
