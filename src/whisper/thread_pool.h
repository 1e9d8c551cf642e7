#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace whisper {

// A non-owning reference to a callable `void(int item, int worker)`.
class WorkFn {
public:
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, WorkFn>>>
    WorkFn(F &&f) // NOLINT: implicit on purpose
        : m_object(const_cast<void *>(static_cast<const void *>(&f)))
        , m_call([](void *o, int item, int worker) { (*static_cast<std::remove_reference_t<F> *>(o))(item, worker); })
    {
    }
    void operator()(int item, int worker) const { m_call(m_object, item, worker); }

private:
    void *m_object;
    void (*m_call)(void *, int, int);
};

// A non-owning reference to a callable `void(int phase, int item, int worker)`.
class PhaseFn {
public:
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, PhaseFn>>>
    PhaseFn(F &&f) // NOLINT: implicit on purpose
        : m_object(const_cast<void *>(static_cast<const void *>(&f)))
        , m_call([](void *o, int phase, int item, int worker) {
            (*static_cast<std::remove_reference_t<F> *>(o))(phase, item, worker);
        })
    {
    }
    void operator()(int phase, int item, int worker) const { m_call(m_object, phase, item, worker); }

private:
    void *m_object;
    void (*m_call)(void *, int, int, int);
};

// A fixed set of worker threads for the engine. The calling thread takes part as worker 0.
// Between jobs of one run the workers spin briefly so back-to-back jobs (one per layer step)
// start at once; after that they sleep, so an idle pool costs no CPU.
class ThreadPool {
public:
    explicit ThreadPool(int threads = defaultThreadCount());
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    // One fewer than the cores, at least 1, at most 8.
    static int defaultThreadCount();
    int threadCount() const { return m_threads; }

    // Runs fn(item, worker) for every item in [0, items); worker is in [0, threadCount()).
    // Returns when every item is done. Not reentrant: call from one thread at a time.
    void parallelFor(int items, WorkFn fn);

    // Runs phases one after another as one job: fn(phase, item, worker) for every item in
    // [0, counts[phase]), and every item of a phase finishes before any item of a later phase
    // starts. One wake-up of the pool for a whole chain of dependent steps; the threads wait
    // for each other between phases instead of returning to the caller.
    void parallelPhases(const std::vector<int> &counts, PhaseFn fn);

private:
    void run(int items, int open, WorkFn fn);
    void workerLoop(int worker);
    void runItems(uint32_t generation, int worker);
    // Lets items below `limit` of the running job be claimed.
    void open(uint32_t limit);

    int m_threads;
    std::vector<std::thread> m_workers;
    // Generation of the current job (high 32 bits) and its next unclaimed item (low 32 bits):
    // one word, so a worker arriving late from an earlier job can never claim a newer job's item.
    std::atomic<uint64_t> m_claim{0};
    std::atomic<uint32_t> m_generation{0};
    std::atomic<int> m_done{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_items{0};
    // Generation (high 32 bits) and the number of items that may be claimed so far: items of a
    // phase that has not started are left alone, so no thread holds one while it waits (a
    // thread that then lost its processor would hold up the whole phase).
    std::atomic<uint64_t> m_gate{0};
    uint32_t m_running = 0; // generation of the current job
    WorkFn *m_fn = nullptr;
    // parallelPhases' bookkeeping, kept between calls.
    std::vector<int> m_phaseFirst;
    std::vector<int> m_phaseNextEnd;
    std::unique_ptr<std::atomic<int>[]> m_phaseDone;
    size_t m_phaseCapacity = 0;
};

} // namespace whisper
