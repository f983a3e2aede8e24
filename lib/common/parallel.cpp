/*
 * Shares numbered items among threads that draw the next number from an atomic counter.
 * parallel_for_workers lets the caller work along with the threads it starts, while
 * ordered_pipeline keeps the caller for consuming the results in item order. Exceptions in started
 * threads are caught there, kept in first_failure and thrown again in the caller after the joins,
 * since one escaping from a thread would end the program.
 */
#include "common/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace common {

namespace {

// The failure of the lowest-numbered item among those that failed.
class first_failure {
public:
    // Keeps the exception being handled, when item i is the lowest so far.
    void record(std::size_t i) {
        const std::lock_guard<std::mutex> hold(lock_);
        if (i < item_) {
            item_ = i;
            error_ = std::current_exception();
        }
    }
    bool at(std::size_t i) {
        const std::lock_guard<std::mutex> hold(lock_);
        return error_ && item_ == i;
    }
    // Reads without the lock, so it must come after the threads are joined.
    void rethrow() const {
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    std::mutex lock_;
    std::exception_ptr error_;
    std::size_t item_ = std::numeric_limits<std::size_t>::max();
};

// Threads running work(first), work(first + 1), ...: as many of n as can
// be started (a thread that cannot be leaves its share to the others).
template <class Work>
std::vector<std::thread> start_threads(std::size_t n, std::size_t first, Work& work) {
    std::vector<std::thread> started;
    try {
        started.reserve(n);
        // Each thread runs its own copy of work; the lambdas passed in capture by reference, so
        // the copies share the same counters.
        for (std::size_t t = 0; t < n; ++t)
            started.emplace_back(work, first + t);
    } catch (...) {
    }
    return started;
}

void join_all(std::vector<std::thread>& threads) {
    for (std::thread& t : threads)
        t.join();
}

}  // namespace

int available_threads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int thread_count(int requested) { return requested > 0 ? requested : available_threads(); }

int threads_for(int threads, std::size_t amount, std::size_t least) {
    // With amount 1000 and least 300, 3 threads are worth starting, even if 8 are allowed.
    const std::size_t worth = amount / std::max<std::size_t>(least, 1);
    return static_cast<int>(
        std::clamp<std::size_t>(worth, 1, static_cast<std::size_t>(std::max(threads, 1))));
}

std::size_t worker_count(int threads, std::size_t count, std::size_t grain) {
    grain = std::max<std::size_t>(grain, 1);
    // Rounds up: 10 items in grains of 4 make 3 blocks, so a fourth worker would find nothing.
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
    first_failure failure;
    auto work = [&](std::size_t worker) {
        for (;;) {
            // Each block number goes to one thread. Relaxed order is enough, because the joins
            // make the workers' results visible to the caller.
            const std::size_t block = next.fetch_add(1, std::memory_order_relaxed);
            if (block >= blocks || failed.load(std::memory_order_relaxed))
                return;
            const std::size_t end = std::min(count, (block + 1) * grain);
            for (std::size_t i = block * grain; i < end; ++i) {
                try {
                    body(i, worker);
                } catch (...) {
                    failure.record(i);
                    // Stops the others at their next block, not within their current one.
                    failed.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        }
    };
    std::vector<std::thread> started = start_threads(workers - 1, 1, work);
    work(0);
    join_all(started);
    failure.rethrow();
}

void ordered_pipeline(int threads, std::size_t count, std::size_t window,
                      const std::function<void(std::size_t, std::size_t)>& produce,
                      const std::function<void(std::size_t)>& consume) {
    window = std::max<std::size_t>(window, 1);
    const std::size_t workers = std::min(static_cast<std::size_t>(std::max(threads, 0)), count);
    auto in_turn = [&] {
        for (std::size_t i = 0; i < count; ++i) {
            // Worker 1 is also the first number a started thread would get; 0 is not used here.
            produce(i, 1);
            consume(i);
        }
    };
    if (workers == 0) {
        in_turn();
        return;
    }
    // made[i % window] holds the last item made into that place, plus one
    // (0: none yet); taken counts the items consumed.
    const std::unique_ptr<std::atomic<std::size_t>[]> made(new std::atomic<std::size_t>[window]);
    for (std::size_t s = 0; s < window; ++s)
        made[s].store(0);
    std::atomic<std::size_t> next{0}, taken{0};
    std::atomic<bool> stop{false};
    first_failure failure;
    auto work = [&](std::size_t worker) {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count)
                return;
            // Item i shares its place with item i - window, which must be consumed first. With
            // window 4 and 2 items taken, items up to 5 may be made and 6 waits.
            for (std::size_t t = taken.load(); i >= t + window && !stop.load(); t = taken.load())
                taken.wait(t);
            if (stop.load())
                return;
            try {
                produce(i, worker);
            } catch (...) {
                // The item is still marked as made below; otherwise the consumer would wait for it
                // for ever.
                failure.record(i);
            }
            made[i % window].store(i + 1);
            made[i % window].notify_all();
        }
    };
    std::vector<std::thread> started = start_threads(workers, 1, work);
    auto finish = [&] {
        // stop is set before taken changes, so a woken producer sees it and leaves. The new value
        // of taken is above any real count, and it has to differ from the old one because wait
        // returns only on a change.
        stop.store(true);
        taken.store(count + window);
        taken.notify_all();
        join_all(started);
    };
    if (started.empty()) {
        in_turn();
        return;
    }
    try {
        for (std::size_t i = 0; i < count; ++i) {
            std::atomic<std::size_t>& place = made[i % window];
            for (std::size_t v = place.load(); v != i + 1; v = place.load())
                place.wait(v);
            // Items are checked in order, so those before a failed one have been consumed, and the
            // failed one is never handed to consume.
            if (failure.at(i))
                break;
            consume(i);
            taken.store(i + 1);
            taken.notify_all();
        }
    } catch (...) {
        // The threads must be joined before the exception leaves: they use locals of this call,
        // and destroying a joinable std::thread ends the program.
        finish();
        throw;
    }
    finish();
    failure.rethrow();
}

}  // namespace common
